// One execution on the server, as its method handler sees it (MethodCall):
// the client's row decoded into in-values, the out-values encoded into the
// result row, in-streams fetched piece by piece with the next pieces asked
// for ahead, and the client's callbacks called in the middle of the call. The
// session's wire (CallWire) carries the pieces and callbacks.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/MethodTable.h"
#include "transport/MessageReader.h"
#include "transport/MessageWriter.h"
#include "transport/PieceWindow.h"
#include "transport/PiecedStream.h"

struct MoreBlobRequest;

// The connection is out of step with the client: it ends.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rest of a result value, sent on the client's more_blob requests.
struct PendingOut {
  std::unique_ptr<TStream> stream;
  std::unique_ptr<PieceSource> source;
};

// The exchanges a call makes with the client in the middle of an execution.
class CallWire {
 public:
  CallWire(MessageReader& reader, MessageWriter& writer) : reader_(reader), writer_(writer) {}

  // Reads the next piece of in-parameter `ordinal` of command `handle` (of
  // the stream `owner`) into `into`; the count is negative for the last.
  // While more follow, a window of the pieces after it (PieceWindow) is
  // asked for at once, so the client sends them while the method works on
  // this one; one stream at a time has pieces asked ahead. Their answers
  // are read in order before anything else is read from the client; those
  // past the last piece (the client answers them empty) are dropped.
  int64_t NextPiece(const void* owner, int64_t handle, int32_t ordinal, int64_t blobId, std::string* into);
  // The execution ends: its streams are gone (the pieces asked are read).
  void EndPieceAhead();
  // Sends a callback request and reads the answer. Raises RemoteError for the
  // client's error answer or an answer that is not JSON; ProtocolError when
  // the reader lost its place.
  nlohmann::json CallClient(int32_t ordinal, const nlohmann::json& argument);
  // Sends a callback request whose answer is not waited for: it is read
  // before anything else the client sends after it, or by Settle, which
  // raise the client's error answer (or an answer that is not JSON) there.
  void TellClient(int32_t ordinal, const nlohmann::json& argument);
  void Settle();

 private:
  void WriteCallbackRequest(int32_t ordinal, const nlohmann::json& argument);
  // Reads one callback answer; RemoteError for the client's error answer or
  // junk, ProtocolError when the reader lost its place.
  nlohmann::json ReadCallbackAnswer();
  // Reads the answers of the requests told; the first error is returned, not raised.
  std::exception_ptr SettleKeepingError();

  struct AskedPiece {
    const void* owner = nullptr;  // the stream that asked; null once nobody wants it
    bool read = false;
    int64_t count = 0;
    std::string bytes;
  };

  int64_t ReadPieceAnswer(std::string* into);
  // Reads the answer of the oldest piece not read yet; kept only while its
  // stream wants it.
  void ReadAsked(AskedPiece& asked);
  // Reads every piece asked; forgets those nobody wants.
  void ReadAllAsked();
  // True when no other stream has pieces asked.
  bool MayAskAhead(const void* owner) const;
  void AskAhead(const void* owner, const MoreBlobRequest& request);

  MessageReader& reader_;
  MessageWriter& writer_;
  std::deque<AskedPiece> asked_;  // in the order asked
  PieceWindow window_;
  std::string spare_;  // a piece's buffer handed back by its stream, for the next one asked
  size_t told_ = 0;    // callback requests told whose answers are not read yet
};

struct InValue {
  bool null = true;
  std::string text;
  int64_t number = 0;
  bool boolean = false;
  nlohmann::json json;
  std::unique_ptr<PiecedStream> stream;
};

struct OutValue {
  bool set = false;
  bool null = false;
  std::string text;
  int64_t number = 0;
  bool boolean = false;
  nlohmann::json json;
  std::unique_ptr<TStream> stream;
};

class ServerCall : public MethodCall {
 public:
  ServerCall(CallWire& wire, SessionContext& context, const MethodEntry& entry);
  ~ServerCall() override;

  size_t Count() const override { return entry_.params.size(); }
  SessionContext& Session() override { return context_; }

  bool IsNull(size_t i) override;
  std::string Text(size_t i) override;
  int32_t Int32(size_t i) override;
  int64_t Int64(size_t i) override;
  bool Bool(size_t i) override;
  nlohmann::json Json(size_t i) override;
  TStream& InStream(size_t i) override;

  void SetText(size_t i, const std::string& utf8) override;
  void SetInt32(size_t i, int32_t value) override;
  void SetInt64(size_t i, int64_t value) override;
  void SetBool(size_t i, bool value) override;
  void SetJson(size_t i, const nlohmann::json& value) override;
  void SetStream(size_t i, std::unique_ptr<TStream> stream) override;
  void SetNull(size_t i) override;

  nlohmann::json Callback(size_t i, const nlohmann::json& argument) override;
  void Tell(size_t i, const nlohmann::json& argument) override;
  void Settle() override { wire_.Settle(); }

  // Decodes the client's row into the in-values; long texts are fetched whole.
  void LoadRow(int64_t handle, const std::string& bytes);
  // The result row; long values leave their rest in pending.
  std::string ResultRow(std::map<int32_t, PendingOut>* pending);

 private:
  void Check(size_t i, std::optional<ParamKind> kind) const;
  InValue& In(size_t i, std::optional<ParamKind> kind);
  OutValue& Out(size_t i, std::optional<ParamKind> kind);

  CallWire& wire_;
  SessionContext& context_;
  const MethodEntry& entry_;
  std::vector<InValue> in_;
  std::vector<OutValue> out_;
};
