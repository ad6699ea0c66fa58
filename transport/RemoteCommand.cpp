#include "transport/RemoteCommand.h"

#include <algorithm>

#include "common/Errors.h"
#include "transport/JsonAscii.h"
#include "transport/MessageWriter.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"

#include "common/Text.h"
#include "transport/WireJson.h"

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
  if (connection_) connection_->Forget(this);
}

void RemoteCommand::CheckConnection() const {
  if (!connection_ || !connection_->IsOpen()) ClosedConnection();
}

void RemoteCommand::Detach() {
  Close();
  connection_ = nullptr;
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
      connection_->Writer().CommandClose(handle_);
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
  MessageWriter& writer = connection_->Writer();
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
    if (i.flags & 512) out += "," + QuotedWireString(i.literal);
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
      if ((info.flags & 512) && reader.PeekToken() == Token::ValueSeparator) {
        reader.Expect(Token::ValueSeparator);
        info.hasLiteral = true;
        info.literal = reader.ReadStringUtf8();
      }
    }
    reader.SkipToEnd();  // the description's "]", past fields this reader does not know
    if (info.size == 0 && (info.dataType == 1 || info.dataType == 26) && info.direction >= 2 &&
        info.direction <= 4 && info.precision != 0) {
      info.size = static_cast<int32_t>(std::clamp<int64_t>(info.precision, INT32_MIN, INT32_MAX));
    }
    info.flags |= 128;
    if (into) list.push_back(std::make_unique<RemoteParameter>(this, list.size(), std::move(info)));
  }
  reader.SkipToEnd();  // list array
  reader.SkipToEnd();  // parameters object
  if (into) *into = std::move(list);
}

std::string RemoteCommand::WriteParameterRow() {
  const size_t bufferSize = connection_->BufferSize();
  const size_t initialRoom = bufferSize >= 2048 ? bufferSize - 2048 : bufferSize;
  std::string out;
  out.reserve(std::min<size_t>(initialRoom, 1 << 16));
  pending_.clear();
  pending_.resize(parameters_.size());
  pendingOwned_.clear();
  auto inlineLimit = [&]() -> size_t {
    size_t left = initialRoom > out.size() ? initialRoom - out.size() : 0;
    if (left < 1027) return 1024;
    return std::min<size_t>(left - 3, row::kMaxInline);
  };
  for (auto& p : parameters_) {
    RemoteParameter::Value& v = p->input_;
    const size_t k = p->ordinal_;
    const ParamDirection dir = p->Direction();
    const bool outOnly = dir == ParamDirection::Out || dir == ParamDirection::Return;
    if (v.state == RemoteParameter::State::Unset) {
      if (outOnly) {
        row::PutNull(out);
        continue;
      }
      throw RemoteError(remote_code::kParameterNotSet, "Parameter not set for column number " + std::to_string(k));
    }
    if (v.state == RemoteParameter::State::Null) {
      row::PutNull(out);
      continue;
    }
    switch (p->Kind()) {
      case RemoteValueKind::Boolean:
        row::PutBool(out, v.boolean);
        break;
      case RemoteValueKind::Int8: case RemoteValueKind::Int16: case RemoteValueKind::UInt8:
      case RemoteValueKind::UInt16: case RemoteValueKind::Int32:
        row::PutInt(out, static_cast<int32_t>(v.number));
        break;
      case RemoteValueKind::Int64:
        row::PutInt(out, v.number);
        break;
      case RemoteValueKind::Json:
        row::PutJson(out, ToAsciiJson(v.json));
        break;
      case RemoteValueKind::Callback:
        if (p->callback_) row::PutCallback(out);
        else row::PutNull(out);
        break;
      case RemoteValueKind::Stream: {
        const size_t limit = inlineLimit();
        auto source = std::make_unique<PieceSource>(v.stream);
        std::string bytes(limit, '\0');
        size_t n = source->Read(bytes.data(), limit);
        bool more = n > 0 && !source->Exhausted();
        row::PutBytes(out, bytes.data(), n, more);
        if (more) pending_[k] = std::move(source);
        break;
      }
      case RemoteValueKind::NarrowText: case RemoteValueKind::WideText: case RemoteValueKind::NarrowMemo:
      case RemoteValueKind::WideMemo: {
        std::string encoded = row::EncodeText(text::Utf8ToUtf16(v.text));
        size_t placed = row::PutEncodedText(out, encoded, inlineLimit());
        if (placed < encoded.size()) {
          auto rest = std::make_unique<TMemoryStream>(encoded.substr(placed));
          pending_[k] = std::make_unique<PieceSource>(rest.get());
          pendingOwned_.push_back(std::move(rest));
        }
        break;
      }
      default:
        throw RemoteError(remote_code::kUnexpectedType,
                          "Unexpected data type " + std::to_string(p->Info().dataType));
    }
  }
  return out;
}

void RemoteCommand::StartExecution(std::string* row, bool* hasRow) {
  CheckConnection();
  if (text_.empty()) throw RemoteError(remote_code::kCommand, "No statement to execute");
  if (inFlight_) connection_->ReadAnswersUntil(this);
  answerError_ = nullptr;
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
  connection_->writer_->ExecuteHeld(handle_, hasRow ? &row : nullptr);  // not Writer(): nothing is read first
  connection_->AddSent(this);
}

void RemoteCommand::Receive() {
  if (inFlight_) connection_->ReadAnswersUntil(this);
  RaiseAnswerError();
}

void RemoteCommand::RunExecuteExchange(const std::string* row) {
  connection_->Writer().Execute(handle_, row);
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
        if (level >= 0) connection_->isolationLevel_ = level;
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
    if (p.Info().dataType != 38 || !p.callback_) {
      throw RemoteError(remote_code::kCallback, "A callback parameter cannot be found at the provided index");
    }
    const nlohmann::json& kind = request[1];
    if (!kind.is_number() || kind.get<double>() != 1) {
      throw TypedError("Exception", "Callbacks with object arguments are not supported");
    }
    RemoteCallbackRef callback = p.callback_;  // kept alive while it runs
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
