// One parameter of a prepared command: its description as the server declared
// it, and its value. Values are set before an execution and, after it, read
// back from the command's result row (decoded again after every execution).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Stream.h"
#include "transport/RemoteCallback.h"
#include "transport/WireMessages.h"
#include "transport/WireTypes.h"

class PieceSource;
class PiecedStream;
class RowBuffer;

// What a parameter needs from its command to read its value back: the row of
// the last result and a stream over a field whose rest comes in pieces.
class ResultSource {
 public:
  virtual ~ResultSource() = default;
  // Null before the first result.
  virtual RowBuffer* ResultRow() = 0;
  // The held bytes, then the rest fetched from the server on demand.
  virtual std::unique_ptr<PiecedStream> OpenPiecedResult(std::string held, int32_t ordinal) = 0;
};

// What writing a parameter row needs besides the row: the room planned for
// it, and where long values leave the rest they send in pieces (by ordinal).
struct RowWriteContext {
  size_t initialRoom = 0;
  std::vector<std::unique_ptr<PieceSource>>* pending = nullptr;
  std::vector<std::unique_ptr<TStream>>* pendingOwned = nullptr;
  // The inline limit of a text or stream field written at rowSize.
  size_t InlineLimit(size_t rowSize) const;
};

enum class ParamDirection : int32_t {
  In = wire_direction::kIn,
  Out = wire_direction::kOut,
  InOut = wire_direction::kInOut,
  Return = wire_direction::kReturn,
};

enum class RemoteValueKind {
  NarrowText, WideText, Date, Boolean, Int8, Int16, Int32, Int64, UInt8, UInt16, Double, Single,
  Decimal, Time, Timestamp, TimestampOffset, Cursor, Table, Stream, NarrowMemo, WideMemo,
  Connection, Json, Callback,
};

// The kind for a data type code and sub-type; false for codes outside the table.
bool ValueKindOf(int32_t dataType, int32_t subType, RemoteValueKind* kind);


class RemoteParameter {
 public:
  // Raises RemoteError "Unexpected data type %s" (code 3) for an unknown code.
  RemoteParameter(ResultSource* source, size_t ordinal, RemoteParameterInfo info);
  ~RemoteParameter();
  RemoteParameter(const RemoteParameter&) = delete;
  RemoteParameter& operator=(const RemoteParameter&) = delete;

  const RemoteParameterInfo& Info() const { return info_; }
  const std::string& Name() const { return info_.name; }
  RemoteValueKind Kind() const { return kind_; }
  ParamDirection Direction() const { return static_cast<ParamDirection>(info_.direction); }
  size_t Ordinal() const { return ordinal_; }

  // --- Setters: the value sent with the next executions ---
  void SetText(const std::string& utf8);
  void SetInt32(int32_t value);
  void SetInt64(int64_t value);
  void SetBoolean(bool value);
  // The stream is read from its current position when the row is written.
  // With owns, the parameter frees it; otherwise it stays the caller's.
  void SetStream(TStream* stream, bool owns);
  void SetJson(const nlohmann::json& value);
  // Takes a reference; the callback held before is released.
  void SetCallback(RemoteCallbackRef callback);
  void SetNull();

  // --- Getters: after an execution, decoded from the result row ---
  bool IsNull();
  std::string GetText();
  int32_t GetInt32();
  int64_t GetInt64();
  bool GetBoolean();
  // The result stream becomes the caller's (nullptr for null). It may still
  // fetch pieces from the server until its command is executed again or
  // closed ("Command closed or executed again").
  // expectedSize (when 0 or more) is the size the value is said to have:
  // no piece is asked ahead past it.
  std::unique_ptr<TStream> TakeStream(int64_t expectedSize = -1);
  // The same, with the parameter keeping ownership.
  TStream* GetStream();
  nlohmann::json GetJson();
  // The JSON value moved out: a later get of the same result finds null.
  nlohmann::json TakeJson();
  RemoteCallbackRef GetCallback() const { return callback_; }

  // Appends the value set to the parameter row; a long value leaves its rest
  // in ctx.pending. Raises "Parameter not set for column number %s" (code 11)
  // for an in-value never set.
  void WriteValue(std::string& row, const RowWriteContext& ctx) const;

 private:
  enum class State { Unset, Null, Set };
  struct Value {
    State state = State::Unset;
    std::string text;  // UTF-8
    int64_t number = 0;
    bool boolean = false;
    nlohmann::json json;
    TStream* stream = nullptr;
    std::unique_ptr<TStream> owned;
    PiecedStream* pieced = nullptr;  // owned, when its rest comes in pieces
    void Clear();
  };
  // The value the getters see: decoded from the result row when that is newer
  // than the value set, else the value set.
  Value& Current();
  void Decode(Value& into);
  Value& BeginSet();

  uint64_t ResultGeneration() const;  // 0 before the first result

  ResultSource* source_;
  size_t ordinal_;
  RemoteParameterInfo info_;
  RemoteValueKind kind_;
  Value input_;
  uint64_t inputGeneration_ = 0;   // the row generation when the value was set
  Value output_;
  uint64_t outputGeneration_ = 0;  // the row generation output_ was decoded from
  RemoteCallbackRef callback_;
};
