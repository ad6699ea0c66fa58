#include "transport/RemoteCommand.h"

#include <algorithm>

#include "common/Errors.h"
#include "transport/JsonAscii.h"
#include "transport/MessageWriter.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"
#include "transport/ResultBlobStream.h"

#include "common/Text.h"
#include "transport/WireJson.h"
#include "transport/WireTypes.h"

namespace {
constexpr size_t kMaxBlock = 64u << 20;     // callback, metadata and row blocks
constexpr int32_t kMaxParameters = 4096;

size_t CheckedBlockSize(int64_t count) {
  if (count < 0 || static_cast<uint64_t>(count) > kMaxBlock) {
    throw RemoteError(remote_code::kProtocol, "Invalid block size " + std::to_string(count));
  }
  return static_cast<size_t>(count);
}

[[noreturn]] void ClosedConnection() {
  throw RemoteError(remote_code::kCommand, "Operation failed.  Connection was closed");
}
}  // namespace

RemoteCommand::RemoteCommand(RemoteConnection* connection)
    : connection_(connection), link_(std::make_shared<CommandLink>()) {
  link_->command = this;
}

RemoteCommand::~RemoteCommand() {
  Close();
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
  if (handle_ >= 0 && connection_ && connection_->IsOpen()) {
    try {
      connection_->ReadWaitingAnswersThenWriter().CommandClose(handle_);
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
  if (prepared_) throw RemoteError(remote_code::kCommand, "Command can only be prepared once");
  open_ = true;
  MessageWriter& writer = connection_->ReadWaitingAnswersThenWriter();
  MessageReader& reader = connection_->Reader();
  writer.Prepare(handle_, type_, text_, ParametersObject());
  reader.ReadResultStart();
  reader.Expect(Token::ArrayStart);
  for (bool more = reader.PeekToken() == Token::ObjectStart; more;) {
    reader.Expect(Token::ObjectStart);
    MessageCode key = reader.ReadKey();
    if (key == MessageCode::Handle) {
      reader.Expect(Token::ArrayStart);
      handle_ = reader.ReadInt64();
      reader.SkipToEnd();
      reader.SkipToEnd();
    } else if (key == MessageCode::Fields) {
      reader.Expect(Token::ArrayStart);
      reader.ReadInt64();
      reader.Expect(Token::ValueSeparator);
      reader.ReadBool();
      reader.SkipToEnd();
      reader.SkipToEnd();
    } else if (key == MessageCode::Parameters) {
      ReadParameterList(parameters_.empty() ? &parameters_ : nullptr);
    } else {
      reader.SkipToEnd();  // another object ends the answer here
      prepared_ = true;
      return;
    }
    more = reader.PeekToken() == Token::ValueSeparator;
    if (more) reader.Expect(Token::ValueSeparator);
  }
  reader.SkipToEnd();  // result array
  reader.SkipToEnd();  // result object
  prepared_ = true;
}

std::string RemoteCommand::ParametersObject() const {
  if (parameters_.empty()) return {};
  std::string out = "{\"parameters\":[" + std::to_string(parameters_.size());
  for (const auto& p : parameters_) {
    const RemoteParameterInfo& i = p->Info();
    out += ",[" + std::to_string(i.dataType) + "," + std::to_string(i.subType) + "," + std::to_string(i.direction) +
           "," + std::to_string(i.precision) + "," + std::to_string(i.scale) + "," + QuotedWireString(i.name) + "," +
           std::to_string(i.childPosition) + "," + std::to_string(i.size) + "," + std::to_string(i.flags);
    if (i.flags & wire_flag::kLiteral) out += "," + QuotedWireString(i.literal);
    out += "]";
  }
  return out + "]}";
}

// {"parameters":[N,[type,sub,dir,precision,scale,"name",child,size(,flags(,"literal"))],...]}
// with the key already read. into == nullptr reads and drops the list.
void RemoteCommand::ReadParameterList(std::vector<std::unique_ptr<RemoteParameter>>* into) {
  MessageReader& reader = connection_->Reader();
  reader.Expect(Token::ArrayStart);
  int32_t count = reader.ReadInt32();
  if (count < 0 || count > kMaxParameters) {
    throw RemoteError(remote_code::kProtocol, "Invalid parameter count " + std::to_string(count));
  }
  std::vector<std::unique_ptr<RemoteParameter>> list;
  for (int32_t i = 0; i < count; ++i) {
    reader.Expect(Token::ValueSeparator);
    reader.Expect(Token::ArrayStart);
    RemoteParameterInfo info;
    info.dataType = reader.ReadInt32();
    reader.Expect(Token::ValueSeparator);
    info.subType = reader.ReadInt32();
    reader.Expect(Token::ValueSeparator);
    info.direction = reader.ReadInt32();
    reader.Expect(Token::ValueSeparator);
    info.precision = reader.ReadInt64();
    reader.Expect(Token::ValueSeparator);
    info.scale = reader.ReadInt32();
    reader.Expect(Token::ValueSeparator);
    info.name = reader.ReadStringUtf8();
    reader.Expect(Token::ValueSeparator);
    info.childPosition = reader.ReadInt32();
    reader.Expect(Token::ValueSeparator);
    info.size = reader.ReadInt32();
    if (reader.PeekToken() == Token::ValueSeparator) {
      reader.Expect(Token::ValueSeparator);
      info.flags = reader.ReadInt32();
      if ((info.flags & wire_flag::kLiteral) && reader.PeekToken() == Token::ValueSeparator) {
        reader.Expect(Token::ValueSeparator);
        info.hasLiteral = true;
        info.literal = reader.ReadStringUtf8();
      }
    }
    reader.SkipToEnd();  // the description's "]", past fields this reader does not know
    const bool text = info.dataType == wire_type::kNarrowText || info.dataType == wire_type::kWideText;
    const bool answered = info.direction >= wire_direction::kOut && info.direction <= wire_direction::kReturn;
    if (info.size == 0 && text && answered && info.precision != 0) {
      info.size = static_cast<int32_t>(std::clamp<int64_t>(info.precision, INT32_MIN, INT32_MAX));
    }
    info.flags |= wire_flag::kFromServer;
    if (into) list.push_back(std::make_unique<RemoteParameter>(static_cast<ResultSource*>(this), list.size(), std::move(info)));
  }
  reader.SkipToEnd();  // list array
  reader.SkipToEnd();  // parameters object
  if (into) *into = std::move(list);
}

std::string RemoteCommand::WriteParameterRow() {
  const size_t bufferSize = connection_->BufferSize();
  RowWriteContext context;
  context.initialRoom = bufferSize >= 2048 ? bufferSize - 2048 : bufferSize;
  context.pending = &pending_;
  context.pendingOwned = &pendingOwned_;
  std::string out;
  out.reserve(std::min<size_t>(context.initialRoom, 1 << 16));
  pending_.clear();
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
  open_ = true;
  if (!prepared_) Prepare();
  ++link_->execution;
  nextBlobId_ = 1;
  *hasRow = !parameters_.empty();
  if (*hasRow) *row = WriteParameterRow();
}

void RemoteCommand::Execute() {
  std::string row;
  bool hasRow = false;
  StartExecution(&row, &hasRow);
  RunExecuteExchange(hasRow ? &row : nullptr);
}

void RemoteCommand::Send() {
  std::string row;
  bool hasRow = false;
  StartExecution(&row, &hasRow);
  connection_->Writer().ExecuteHeld(handle_, hasRow ? &row : nullptr);  // nothing is read first
  connection_->Queue(this);
}

void RemoteCommand::Receive() {
  if (InFlight()) connection_->ReadAnswersThrough(this);
  RaiseAnswerError();
}

void RemoteCommand::RunExecuteExchange(const std::string* row) {
  connection_->ReadWaitingAnswersThenWriter().Execute(handle_, row);
  ReadAnswer();
}

void RemoteCommand::ReadAnswer() {
  MessageReader& reader = connection_->Reader();
  for (;;) {
    reader.Expect(Token::ObjectStart);
    switch (reader.ReadKey()) {
      case MessageCode::Error:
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
        resultRow_.NextGeneration();
        return;
      default:
        reader.RaiseMissing(Token::ObjectStart);
    }
  }
}

void RemoteCommand::ReadResult() {
  MessageReader& reader = connection_->Reader();
  reader.Expect(Token::ArrayStart);
  for (bool more = reader.PeekToken() == Token::ObjectStart; more;) {
    reader.Expect(Token::ObjectStart);
    switch (reader.ReadKey()) {
      case MessageCode::Data: {
        reader.Expect(Token::ArrayStart);
        size_t size = CheckedBlockSize(reader.ReadBlockCount());
        std::string bytes;
        bytes.reserve(size);
        reader.ReadRaw(size, &bytes);
        resultRow_.Reset(std::move(bytes));
        resultRowLoaded_ = true;
        reader.SkipToEnd();
        break;
      }
      case MessageCode::Handle:
        reader.Expect(Token::ArrayStart);
        handle_ = reader.ReadInt64();
        reader.SkipToEnd();
        break;
      case MessageCode::Rows:
        reader.Expect(Token::ArrayStart);
        reader.ReadInt64();
        reader.SkipToEnd();
        break;
      case MessageCode::Session: {
        reader.Expect(Token::ArrayStart);
        reader.ReadBool();
        reader.Expect(Token::ValueSeparator);
        int32_t level = reader.ReadInt32();
        reader.Expect(Token::ValueSeparator);
        reader.ReadString();
        if (level >= 0) connection_->SetIsolationLevel(level);
        reader.SkipToEnd();
        break;
      }
      case MessageCode::Parameters:
        ReadParameterList(parameters_.empty() ? &parameters_ : nullptr);
        more = reader.PeekToken() == Token::ValueSeparator;
        if (more) reader.Expect(Token::ValueSeparator);
        continue;
      default:
        break;  // skipped whole below
    }
    reader.SkipToEnd();  // the object
    more = reader.PeekToken() == Token::ValueSeparator;
    if (more) reader.Expect(Token::ValueSeparator);
  }
  reader.SkipToEnd();  // result array
  reader.SkipToEnd();  // result object
}

void RemoteCommand::ServeCallback() {
  MessageReader& reader = connection_->Reader();
  reader.Expect(Token::ArrayStart);
  size_t size = CheckedBlockSize(reader.ReadBlockCount());
  std::string bytes;
  reader.ReadRaw(size, &bytes);
  reader.SkipToEnd();
  reader.SkipToEnd();

  std::string answer;
  std::string errorType, errorMessage;
  try {
    nlohmann::json request = wire::ParseJson(bytes);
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
  if (errorType.empty()) connection_->Writer().CallbackAnswer(answer);
  else connection_->Writer().ErrorAnswer(errorType, 0, errorMessage);
}

void RemoteCommand::SendStreamPiece() {
  MessageReader& reader = connection_->Reader();
  reader.Expect(Token::ArrayStart);
  reader.ReadInt64();  // command handle
  reader.Expect(Token::ValueSeparator);
  reader.ReadInt64();  // blob id
  reader.Expect(Token::ValueSeparator);
  reader.ReadInt64();  // row number
  reader.Expect(Token::ValueSeparator);
  int64_t ordinal = reader.ReadInt64();
  reader.SkipToEnd();  // the row handle and the array
  reader.SkipToEnd();
  PieceSource* source = nullptr;
  if (ordinal >= 0 && static_cast<uint64_t>(ordinal) < pending_.size()) source = pending_[ordinal].get();
  PieceSource empty(nullptr);
  connection_->Writer().StreamPiece(source ? *source : empty);
}

void RemoteCommand::SkipMetadata() {
  MessageReader& reader = connection_->Reader();
  reader.Expect(Token::ArrayStart);
  size_t size = CheckedBlockSize(reader.ReadBlockCount());
  std::string bytes;
  reader.ReadRaw(size, &bytes);
  nlohmann::json metadata = wire::ParseJson(bytes);
  if (!metadata.is_object()) throw RemoteError(remote_code::kMetadata, "Cannot parse properly the metadata value");
  reader.SkipToEnd();
  reader.SkipToEnd();
}
