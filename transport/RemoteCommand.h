// One remote call on a connection: prepared once (the server answers with a
// handle and the parameter list), then executed with a parameter row as often
// as needed. During an execution the server's requests (callbacks, stream
// pieces) are served on the calling thread until the result arrives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/RemoteParameter.h"
#include "transport/RowBuffer.h"
#include "transport/SentRequest.h"

class RemoteConnection;
class PieceSource;
class RemoteCommand;

// Shared by a command and the result streams of its executions.
struct CommandLink {
  RemoteCommand* command = nullptr;  // null once the command is gone
  uint64_t execution = 0;            // advances with every execution and close
};

class RemoteCommand : public SentRequest, private ResultSource {
 public:
  ~RemoteCommand();  // closes the command
  RemoteCommand(const RemoteCommand&) = delete;
  RemoteCommand& operator=(const RemoteCommand&) = delete;

  // A different type closes an open command.
  void SetCommandType(const std::string& type);
  // Clears the prepared flag; closes a prepared command with parameters when
  // the text differs.
  void SetText(const std::string& text);
  const std::string& CommandType() const { return type_; }
  const std::string& Text() const { return text_; }

  // Raises "Command can only be prepared once" when prepared.
  void Prepare();
  // Prepare sent ahead: the preparation is written (it leaves with the
  // connection's next flush) and its answer read in turn like an execution
  // sent ahead; Receive waits for it. Until then the command has no handle
  // and cannot be executed. A refused preparation leaves it unprepared.
  void SendPrepare();
  size_t ParameterCount() const { return parameters_.size(); }
  // Raises "Invalid Ordinal:  %d" (code 8) outside the list.
  RemoteParameter& Parameter(size_t ordinal);
  // Raises "No statement to execute" without a text.
  void Execute();
  // Execute in two halves, so that several executions (of different
  // commands) can be on the way at once: Send writes the execution and
  // returns (it leaves with the connection's next flush); Receive reads its
  // answer (and those sent before it) and raises its error. Any other
  // request on the connection reads the waiting answers first, so the
  // answers stay in step.
  void Send();
  void Receive();
  // Sends command_close when the handle is 0 or more; forgets handle and parameters.
  void Close();

  int64_t Handle() const { return handle_; }
  bool IsPrepared() const { return prepared_; }
  bool IsOpen() const { return open_; }
  // Null once the connection is gone.
  RemoteConnection* Connection() const { return connection_; }
  // The connection closed: the command forgets it (nothing is sent).
  void Detach() { connection_ = nullptr; }

  // A new command on connection (RemoteConnection::CreateCommand); nothing is sent.
  explicit RemoteCommand(RemoteConnection* connection);

 private:
  void CheckConnection() const;
  void TakeParameterList(const ParameterList& list);
  std::string WriteParameterRow();
  std::string ParametersObject() const;  // the list in its ten-field form; empty without parameters
  void StartExecution(std::string* row, bool* hasRow);
  void RunExecuteExchange(std::string row, bool hasRow);
  void ReadAnswer() override;  // of Execute, of a Send or of a SendPrepare
  void ReadPrepareAnswer();
  void ReadResult();
  void SendStreamPiece();
  void ServeCallback();
  void SkipMetadata();
  // ResultSource, for the parameters.
  RowBuffer* ResultRow() override { return resultRowLoaded_ ? &resultRow_ : nullptr; }
  std::unique_ptr<PiecedStream> OpenPiecedResult(std::string held, int32_t ordinal) override;

  RemoteConnection* connection_;
  std::string type_;
  std::string text_;
  int64_t handle_ = -1;
  bool prepared_ = false;
  bool preparing_ = false;  // a preparation sent ahead awaits its answer
  bool open_ = false;
  std::vector<std::unique_ptr<RemoteParameter>> parameters_;
  RowBuffer resultRow_;
  bool resultRowLoaded_ = false;
  // Remaining bytes of long in-values, by ordinal (sent on more_blob requests).
  std::vector<std::unique_ptr<PieceSource>> pending_;
  std::vector<std::unique_ptr<TStream>> pendingOwned_;
  std::shared_ptr<CommandLink> link_;
  int64_t nextBlobId_ = 1;
};
