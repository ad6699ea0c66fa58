/*
 * Drives one command through prepare, execute and close on a shared connection, either
 * synchronously or as requests queued ahead of their answers. Every write first settles the
 * answers still waiting, through ReadWaitingAnswersThenWriter or ReadAnswersThrough, so replies
 * are read in the order the requests left. While it reads an answer, ReadAnswer serves the
 * server's callback, stream-piece and metadata requests until the result arrives. CommandLink is
 * shared with result streams: its execution counter goes up on every execution and close, and its
 * pointer is nulled when the command is destroyed, so older streams can tell they are stale.
 */
#include "transport/RemoteCommand.h"

#include <algorithm>

#include "common/Errors.h"
#include "transport/JsonAscii.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"
#include "transport/ResultBlobStream.h"
#include "transport/WireJson.h"
#include "transport/WireMessages.h"
#include "transport/WireTypes.h"

namespace {
[[noreturn]] void ClosedConnection() {
  throw RemoteError(remote_code::kCommand, "Operation failed.  Connection was closed");
}
}  // namespace

RemoteCommand::RemoteCommand(RemoteConnection* connection)
    : connection_(connection), link_(std::make_shared<CommandLink>()) {
  link_->command = this;
  // Registers with the connection, so that the connection's Close can reach this command.
  if (connection_) connection_->CommandMade(this);
}

RemoteCommand::~RemoteCommand() {
  Close();
  // Result streams that outlive the command see a null command through the shared link.
  link_->command = nullptr;
  if (connection_) connection_->CommandGone(this);
}

void RemoteCommand::CheckConnection() const {
  if (!connection_ || !connection_->IsOpen()) ClosedConnection();
}

std::unique_ptr<PiecedStream> RemoteCommand::OpenPiecedResult(std::string held, int32_t ordinal) {
  return std::make_unique<ResultBlobStream>(link_, std::move(held), ordinal, nextBlobId_++);
}

void RemoteCommand::SetCommandType(const std::string& type) {
  if (type != type_ && open_) Close();
  type_ = type;
}

void RemoteCommand::SetText(const std::string& text) {
  if (prepared_ && !parameters_.empty() && text != text_) Close();
  prepared_ = false;
  text_ = text;
}

RemoteParameter& RemoteCommand::Parameter(size_t ordinal) {
  if (ordinal >= parameters_.size()) {
    throw RemoteError(remote_code::kInvalidOrdinal, "Invalid Ordinal:  " + std::to_string(ordinal));
  }
  return *parameters_[ordinal];
}

void RemoteCommand::Close() {
  ++link_->execution;  // result streams of earlier executions stop fetching
  // An answer still due to this command is read before closing, because that answer may assign the
  // handle that command_close needs.
  if (InFlight() && connection_) {
    try {
      connection_->ReadAnswersThrough(this);  // its handle may be in the answer
    } catch (const std::exception&) {
      // a broken connection reports itself on its next use
    }
    // This is reached only when draining stopped early or failed, and it keeps the connection from
    // later handing this command an answer.
    if (InFlight()) connection_->Unqueue(this);
  }
  if (handle_ >= 0 && connection_ && connection_->IsOpen()) {
    try {
      // The other queued answers are read first, so that this message's own reply order stays
      // correct.
      CommandCloseMessage{handle_}.Write(connection_->ReadWaitingAnswersThenWriter());
    } catch (const std::exception&) {
      // closing never fails
    }
  }
  handle_ = -1;
  prepared_ = false;
  open_ = false;
  parameters_.clear();
  pending_.clear();
  pendingOwned_.clear();
}

void RemoteCommand::Prepare() {
  CheckConnection();
  if (InFlight()) connection_->ReadAnswersThrough(this);
  // Clears any preparation sent ahead, whose answer the drain above has already consumed.
  preparing_ = false;
  if (prepared_) throw RemoteError(remote_code::kCommand, "Command can only be prepared once");
  open_ = true;
  // Sends the current parameter descriptions with the text, or an empty object string when there
  // are none.
  PrepareMessage{handle_, type_, text_, ParametersObject()}.Write(connection_->ReadWaitingAnswersThenWriter());
  ReadPrepareAnswer();
}

void RemoteCommand::SendPrepare() {
  CheckConnection();
  if (InFlight()) connection_->ReadAnswersThrough(this);
  if (prepared_) throw RemoteError(remote_code::kCommand, "Command can only be prepared once");
  open_ = true;
  ForgetAnswerError();
  // The false argument leaves the message buffered until the next flush. The command then waits in
  // the connection's queue, and ReadAnswer picks the prepare branch through preparing_.
  PrepareMessage{handle_, type_, text_, ParametersObject()}.Write(connection_->Writer(), false);
  preparing_ = true;
  connection_->Queue(this);
}

void RemoteCommand::ReadPrepareAnswer() {
  MessageReader& reader = connection_->Reader();
  reader.ReadResultStart();
  PrepareResult result;
  result.Read(reader);
  if (result.hasHandle) handle_ = result.handle;
  if (result.hasParameters) TakeParameterList(result.parameters);
  prepared_ = true;
}

std::string RemoteCommand::ParametersObject() const {
  ParameterList list;
  for (const auto& p : parameters_) list.items.push_back(p->Info());
  return list.Object();
}

// A list the server described becomes the command's when it has none yet.
void RemoteCommand::TakeParameterList(const ParameterList& list) {
  // A list the caller built, or one taken earlier, is kept, so the server's description never
  // replaces it.
  if (!parameters_.empty()) return;
  std::vector<std::unique_ptr<RemoteParameter>> made;
  for (const RemoteParameterInfo& info : list.items) {
    made.push_back(std::make_unique<RemoteParameter>(static_cast<ResultSource*>(this), made.size(), info));
  }
  parameters_ = std::move(made);
}

std::string RemoteCommand::WriteParameterRow() {
  const size_t bufferSize = connection_->BufferSize();
  RowWriteContext context;
  // Leaves 2048 bytes of the buffer for the message around the row. For example, 32768 gives
  // 30720, and a buffer under 2048 gives the whole size.
  context.initialRoom = bufferSize >= 2048 ? bufferSize - 2048 : bufferSize;
  context.pending = &pending_;
  context.pendingOwned = &pendingOwned_;
  std::string out;
  out.reserve(std::min<size_t>(context.initialRoom, 1 << 16));
  pending_.clear();
  // One slot per parameter, indexed by ordinal, so that more_blob requests can find the rest of a
  // long value.
  pending_.resize(parameters_.size());
  pendingOwned_.clear();
  for (auto& p : parameters_) p->WriteValue(out, context);
  return out;
}

void RemoteCommand::StartExecution(std::string* row, bool* hasRow) {
  CheckConnection();
  if (text_.empty()) throw RemoteError(remote_code::kCommand, "No statement to execute");
  if (InFlight()) connection_->ReadAnswersThrough(this);
  ForgetAnswerError();
  preparing_ = false;
  open_ = true;
  if (!prepared_) Prepare();
  // Bumped after any implicit Prepare, which marks result streams of the previous execution as
  // stale.
  ++link_->execution;
  nextBlobId_ = 1;
  *hasRow = !parameters_.empty();
  if (*hasRow) *row = WriteParameterRow();
}

void RemoteCommand::Execute() {
  std::string row;
  bool hasRow = false;
  StartExecution(&row, &hasRow);
  RunExecuteExchange(std::move(row), hasRow);
}

void RemoteCommand::Send() {
  std::string row;
  bool hasRow = false;
  StartExecution(&row, &hasRow);
  // The row is written without flushing and without first reading waiting answers. The queue keeps
  // the answer order, and ReadAnswersThrough flushes before it reads.
  ExecuteMessage{handle_, {}, hasRow, std::move(row)}.Write(connection_->Writer(), false);  // nothing is read first
  connection_->Queue(this);
}

void RemoteCommand::Receive() {
  if (InFlight()) connection_->ReadAnswersThrough(this);
  // Reads this command's answer and any sent before it, then raises the error kept for this
  // command, if there is one.
  RaiseAnswerError();
}

void RemoteCommand::RunExecuteExchange(std::string row, bool hasRow) {
  ExecuteMessage{handle_, {}, hasRow, std::move(row)}.Write(connection_->ReadWaitingAnswersThenWriter());
  ReadAnswer();
}

void RemoteCommand::ReadAnswer() {
  if (preparing_) {
    preparing_ = false;
    return ReadPrepareAnswer();
  }
  MessageReader& reader = connection_->Reader();
  // Serves server requests one after another until the result object ends the exchange. Any
  // unknown key raises a protocol error.
  for (;;) {
    reader.Expect(Token::ObjectStart);
    switch (reader.ReadKey()) {
      case MessageCode::Error:
        // The long-value sources are dropped before the error is raised, so that none outlive a
        // failed execution.
        pending_.clear();
        reader.RaiseErrorBody();
      case MessageCode::Callback:
        ServeCallback();
        break;
      case MessageCode::MoreBlob:
        SendStreamPiece();
        break;
      case MessageCode::Metadata:
        SkipMetadata();
        break;
      case MessageCode::Next:
        throw RemoteError(remote_code::kProtocol, "Table parameters are not supported");
      case MessageCode::Result:
        ReadResult();
        pending_.clear();
        pendingOwned_.clear();
        // pending_ and pendingOwned_ are cleared only after the result is read, because the server
        // can ask for pieces until then.
        resultRow_.NextGeneration();
        return;
      default:
        reader.RaiseMissing(Token::ObjectStart);
    }
  }
}

void RemoteCommand::ReadResult() {
  ExecuteResult result;
  result.Read(connection_->Reader());
  if (result.hasRow) {
    // A missing row leaves the previous row and the loaded flag as they were.
    resultRow_.Reset(std::move(result.row));
    resultRowLoaded_ = true;
  }
  if (result.hasHandle) handle_ = result.handle;
  if (result.isolationLevel >= 0) connection_->SetIsolationLevel(result.isolationLevel);
  if (result.hasParameters) TakeParameterList(result.parameters);
}

void RemoteCommand::ServeCallback() {
  CallbackRequest request;
  request.Read(connection_->Reader());
  const std::string& bytes = request.json;

  std::string answer;
  std::string errorType, errorMessage;
  try {
    nlohmann::json request = wire::ParseJson(bytes);
    // Expects an array of the parameter ordinal, an argument kind, and an optional argument.
    if (!request.is_array() || request.size() < 2 || !request[0].is_number_integer()) {
      throw RemoteError(remote_code::kCallback,
                        "Callback input argument cannot be parsed properly. This is due to a parser error or the "
                        "server side-serialization");
    }
    int64_t ordinal = request[0].get<int64_t>();
    if (ordinal < 0 || static_cast<uint64_t>(ordinal) >= parameters_.size()) {
      throw RemoteError(remote_code::kInvalidOrdinal, "Invalid Ordinal:  " + std::to_string(ordinal));
    }
    RemoteParameter& p = *parameters_[static_cast<size_t>(ordinal)];
    if (p.Kind() != RemoteValueKind::Callback || !p.GetCallback()) {
      throw RemoteError(remote_code::kCallback, "A callback parameter cannot be found at the provided index");
    }
    const nlohmann::json& kind = request[1];
    if (!kind.is_number() || kind.get<double>() != wire_callback::kJsonArgument) {
      throw TypedError("Exception", "Callbacks with object arguments are not supported");
    }
    RemoteCallbackRef callback = p.GetCallback();  // kept alive while it runs
    nlohmann::json result = callback->Execute(request.size() > 2 ? request[2] : nlohmann::json());
    answer = ToAsciiJson(result);
  } catch (const std::exception& e) {
    errorType = ErrorTypeName(e);
    errorMessage = e.what();
  }
  // The plain writer is used because this runs in the middle of reading an answer, and draining
  // the queue here would read out of turn.
  if (errorType.empty()) DataBlock{0, std::move(answer)}.Write(connection_->Writer());
  else ErrorMessage{errorType, 0, errorMessage}.Write(connection_->Writer());
}

void RemoteCommand::SendStreamPiece() {
  MoreBlobRequest request;
  request.Read(connection_->Reader());
  PieceSource* source = nullptr;
  if (request.ordinal >= 0 && static_cast<uint64_t>(request.ordinal) < pending_.size()) {
    source = pending_[static_cast<size_t>(request.ordinal)].get();
  }
  // An out-of-range ordinal, or a slot with no source, is answered from an empty source instead,
  // so the server still gets its reply.
  PieceSource empty(nullptr);
  DataBlock piece;
  piece.WritePiece(connection_->Writer(), source ? *source : empty);
}

void RemoteCommand::SkipMetadata() {
  MetadataNotice notice;
  notice.Read(connection_->Reader());
  // The metadata is only checked as a JSON object and then dropped.
  nlohmann::json metadata = wire::ParseJson(notice.json);
  if (!metadata.is_object()) throw RemoteError(remote_code::kMetadata, "Cannot parse properly the metadata value");
}
