#include "server/ServerTransport.h"

#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "common/Errors.h"
#include "common/Text.h"
#include "platform/Clock.h"
#include "platform/Tcp.h"
#include "server/LogQueue.h"
#include "transport/JsonAscii.h"
#include "transport/MessageReader.h"
#include "transport/MessageWriter.h"
#include "transport/RemoteError.h"
#include "transport/RowBuffer.h"
#include "transport/WireJson.h"
#include "transport/WireTypes.h"

namespace {

constexpr size_t kMaxBlock = 64u << 20;  // callback answers, stream pieces, long texts

// The connection is out of step with the client: it ends.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

size_t CheckedSize(int64_t count, size_t limit) {
  uint64_t size = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  if (size > limit) throw ProtocolError("block of " + std::to_string(size) + " bytes exceeds the limit");
  return static_cast<size_t>(size);
}

struct OutValue {
  bool set = false;
  bool null = false;
  std::string text;
  int64_t number = 0;
  bool boolean = false;
  nlohmann::json json;
  std::unique_ptr<TStream> stream;
};

// The rest of a result value, sent on the client's more_blob requests.
struct PendingOut {
  std::unique_ptr<TStream> stream;
  std::unique_ptr<PieceSource> source;
};

struct ServerCommand {
  const MethodEntry* entry = nullptr;
  std::map<int32_t, PendingOut> pending;
};

// The session's view of its channel: before the login it reads no more than
// the connect budget; each wait for the client is announced in the deadline.
class SessionChannel : public Channel {
 public:
  SessionChannel(Channel& inner, const ServerOptions& options, std::atomic<int64_t>* deadline)
      : inner_(inner), options_(options), deadline_(deadline), budget_(options.maxConnectBytes) {
    if (deadline_) loginBy_ = platform::MonotonicMs() + options.connectTimeoutMs;
  }
  void LoggedIn() { loggedIn_ = true; }
  size_t Read(void* buffer, size_t max) override {
    if (!loggedIn_) {
      if (budget_ == 0) throw ProtocolError("no connect message within " + std::to_string(options_.maxConnectBytes) + " bytes");
      max = std::min(max, budget_);
    }
    Waiting();
    size_t n = inner_.Read(buffer, max);
    if (deadline_ && loggedIn_) *deadline_ = 0;
    if (!loggedIn_) budget_ -= std::min(n, budget_);
    return n;
  }
  // A client that stops reading is as idle as one that stops writing.
  void Write(const void* data, size_t size) override {
    Waiting();
    inner_.Write(data, size);
    if (deadline_ && loggedIn_) *deadline_ = 0;
  }
  void Close() override { inner_.Close(); }

 private:
  void Waiting() {
    if (!deadline_) return;
    *deadline_ = !loggedIn_                      ? loginBy_
                 : options_.idleTimeoutMs > 0 ? platform::MonotonicMs() + options_.idleTimeoutMs
                                              : 0;
  }

  Channel& inner_;
  const ServerOptions& options_;
  std::atomic<int64_t>* deadline_;
  size_t budget_;
  int64_t loginBy_ = 0;
  bool loggedIn_ = false;
};

}  // namespace

struct ServerSession::Impl {
  Impl(Channel& ch, const MethodTable& t, const ServerOptions& o, std::string peer, std::atomic<int64_t>* deadline)
      : channel(ch, o, deadline),
        table(t),
        options(o),
        reader(channel, o.readBufferSize),
        writer(channel, o.bufferSize) {
    context.peerAddress = std::move(peer);
  }

  SessionChannel channel;
  const MethodTable& table;
  const ServerOptions& options;
  MessageReader reader;
  MessageWriter writer;
  SessionContext context;
  bool connected = false;
  std::map<int64_t, ServerCommand> commands;
  int64_t nextHandle = 1;
  bool finished = false;

  bool Serve(std::string* error);
  void HandleMessage();
  void Connect();
  void CheckPassword(const RemoteProperties& properties);
  void Prepare();
  void Execute();
  void MoreBlob();
  void CommandClose();

  // Reads the next piece of in-parameter `ordinal` of command `handle` (of
  // the stream `owner`) into `into`; the count is negative for the last.
  // While more follow, the one after is asked for at once, so the client
  // sends it while the method works on this one. That answer is read
  // before anything else is read from the client.
  int64_t NextPiece(const void* owner, int64_t handle, int32_t ordinal, int64_t blobId, std::string* into);
  int64_t ReadPieceAnswer(std::string* into);
  struct AheadPiece {
    const void* owner = nullptr;  // the stream that asked; null when none
    bool read = false;
    int64_t count = 0;
    std::string bytes;
  };
  AheadPiece ahead;
  void ReadPieceAhead();
  void EndPieceAhead();  // the execution ends: its streams are gone
  nlohmann::json CallClient(int32_t ordinal, const nlohmann::json& argument);
};

namespace {

// An in-stream: the bytes that came in the row, then more_blob requests.
class InStream : public TStream {
 public:
  InStream(ServerSession::Impl* session, int64_t handle, int32_t ordinal, int64_t blobId, std::string held, bool more)
      : session_(session), handle_(handle), ordinal_(ordinal), blobId_(blobId), held_(std::move(held)), more_(more) {}
  int64_t Read(void* buffer, int64_t count) override {
    char* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
      if (pos_ < held_.size()) {
        size_t n = std::min(static_cast<size_t>(count - done), held_.size() - pos_);
        std::memcpy(out + done, held_.data() + pos_, n);
        pos_ += n;
        done += static_cast<int64_t>(n);
        continue;
      }
      if (!more_) break;
      held_.clear();
      pos_ = 0;
      more_ = session_->NextPiece(this, handle_, ordinal_, blobId_, &held_) > 0;
    }
    position_ += done;
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    if ((origin == SeekOrigin::Current && offset == 0) || (origin == SeekOrigin::Begin && offset == position_)) {
      return position_;
    }
    return -1;
  }
  // Fetches everything left (for long texts).
  std::string ReadAll(size_t limit) {
    std::string all;
    char chunk[65536];
    for (int64_t n; (n = Read(chunk, sizeof chunk)) > 0;) {
      all.append(chunk, static_cast<size_t>(n));
      if (all.size() > limit) throw ProtocolError("text longer than the limit");
    }
    return all;
  }

 private:
  ServerSession::Impl* session_;
  int64_t handle_;
  int32_t ordinal_;
  int64_t blobId_;
  std::string held_;
  size_t pos_ = 0;
  bool more_;
  int64_t position_ = 0;
};

struct InValue {
  bool null = true;
  std::string text;
  int64_t number = 0;
  bool boolean = false;
  nlohmann::json json;
  std::unique_ptr<InStream> stream;
};

class ServerCall : public MethodCall {
 public:
  ServerCall(ServerSession::Impl* session, const MethodEntry& entry)
      : session_(session), entry_(entry), in_(entry.params.size()), out_(entry.params.size()) {}

  size_t Count() const override { return entry_.params.size(); }
  SessionContext& Session() override { return session_->context; }

  bool IsNull(size_t i) override { return In(i, std::nullopt).null; }
  std::string Text(size_t i) override { return In(i, ParamKind::Text).text; }
  int32_t Int32(size_t i) override { return static_cast<int32_t>(In(i, ParamKind::Int32).number); }
  int64_t Int64(size_t i) override { return In(i, ParamKind::Int64).number; }
  bool Bool(size_t i) override { return In(i, ParamKind::Boolean).boolean; }
  nlohmann::json Json(size_t i) override { return In(i, ParamKind::Json).json; }
  TStream& InStream(size_t i) override {
    InValue& v = In(i, ParamKind::Stream);
    if (!v.stream) v.stream = std::make_unique<::InStream>(session_, 0, static_cast<int32_t>(i), 0, "", false);
    return *v.stream;
  }

  void SetText(size_t i, const std::string& utf8) override { Out(i, ParamKind::Text).text = utf8; }
  void SetInt32(size_t i, int32_t value) override { Out(i, ParamKind::Int32).number = value; }
  void SetInt64(size_t i, int64_t value) override { Out(i, ParamKind::Int64).number = value; }
  void SetBool(size_t i, bool value) override { Out(i, ParamKind::Boolean).boolean = value; }
  void SetJson(size_t i, const nlohmann::json& value) override { Out(i, ParamKind::Json).json = value; }
  void SetStream(size_t i, std::unique_ptr<TStream> stream) override {
    OutValue& v = Out(i, ParamKind::Stream);
    v.null = !stream;
    v.stream = std::move(stream);
  }
  void SetNull(size_t i) override { Out(i, std::nullopt).null = true; }

  nlohmann::json Callback(size_t i, const nlohmann::json& argument) override {
    Check(i, ParamKind::Callback);
    return session_->CallClient(static_cast<int32_t>(i), argument);
  }

  // Decodes the client's row into the in-values; long texts are fetched whole.
  void LoadRow(int64_t handle, const std::string& bytes) {
    size_t offset = 0;
    int64_t blobId = 1;
    for (size_t i = 0; i < entry_.params.size(); ++i) {
      row::Field f;
      std::string error;
      if (!row::ParseField(bytes, offset, &f, &error)) {
        throw RemoteError(remote_code::kProtocol, "Invalid parameter row: " + error);
      }
      offset += f.totalSize;
      InValue& v = in_[i];
      v.null = f.kind == row::FieldKind::Null;
      if (v.null || entry_.params[i].dir == Dir::Out || entry_.params[i].dir == Dir::Result) continue;
      std::string held = bytes.substr(f.dataOffset, f.dataSize);
      const bool more = f.kind == row::FieldKind::BlobHeader || f.flag();
      switch (entry_.params[i].kind) {
        case ParamKind::Text:
          if (more) {
            ::InStream s(session_, handle, static_cast<int32_t>(i), blobId++, std::move(held), true);
            held = s.ReadAll(kMaxBlock);
          }
          v.text = text::Utf16ToUtf8(row::DecodeText(held));
          break;
        case ParamKind::Int32:
        case ParamKind::Int64:
          if (!row::FieldInt(bytes, f, &v.number)) throw RemoteError(remote_code::kProtocol, "Invalid integer field");
          break;
        case ParamKind::Boolean:
          v.boolean = row::FieldBool(f);
          break;
        case ParamKind::Json:
          if (f.kind != row::FieldKind::Json) throw RemoteError(0, "Invalid JSON header byte encountered");
          v.json = wire::ParseJson(held);
          if (v.json.is_discarded()) throw RemoteError(0, "JSON byte stream cannot be parsed correctly into a JSON value");
          break;
        case ParamKind::Stream:
          v.stream = std::make_unique<::InStream>(session_, handle, static_cast<int32_t>(i), blobId++,
                                                  std::move(held), more);
          break;
        case ParamKind::Callback:
          v.null = f.kind != row::FieldKind::Callback;
          break;
      }
    }
  }

  // The result row; long values leave their rest in pending.
  std::string ResultRow(std::map<int32_t, PendingOut>* pending) {
    std::string out;
    for (size_t i = 0; i < entry_.params.size(); ++i) {
      OutValue& v = out_[i];
      if (!v.set || v.null) {
        row::PutNull(out);
        continue;
      }
      switch (entry_.params[i].kind) {
        case ParamKind::Text: {
          std::string encoded = row::EncodeText(text::Utf8ToUtf16(v.text));
          size_t placed = row::PutEncodedText(out, encoded, row::kMaxInline);
          if (placed < encoded.size()) {
            PendingOut p;
            p.stream = std::make_unique<TMemoryStream>(encoded.substr(placed));
            p.source = std::make_unique<PieceSource>(p.stream.get());
            (*pending)[static_cast<int32_t>(i)] = std::move(p);
          }
          break;
        }
        case ParamKind::Int32: row::PutInt(out, static_cast<int32_t>(v.number)); break;
        case ParamKind::Int64: row::PutInt(out, v.number); break;
        case ParamKind::Boolean: row::PutBool(out, v.boolean); break;
        case ParamKind::Json: row::PutJson(out, ToAsciiJson(v.json)); break;
        case ParamKind::Stream: {
          PendingOut p;
          p.stream = std::move(v.stream);
          p.source = std::make_unique<PieceSource>(p.stream.get());
          std::string bytes(row::kMaxInline, '\0');
          size_t n = p.source->Read(bytes.data(), bytes.size());
          bool more = n > 0 && !p.source->Exhausted();
          row::PutBytes(out, bytes.data(), n, more);
          if (more) (*pending)[static_cast<int32_t>(i)] = std::move(p);
          break;
        }
        case ParamKind::Callback: row::PutNull(out); break;
      }
    }
    return out;
  }

 private:
  void Check(size_t i, std::optional<ParamKind> kind) const {
    if (i >= entry_.params.size()) {
      throw std::invalid_argument(entry_.name + ": no parameter " + std::to_string(i));
    }
    if (kind && entry_.params[i].kind != *kind) {
      throw std::invalid_argument(entry_.name + ": parameter " + std::to_string(i) + " is of another kind");
    }
  }
  InValue& In(size_t i, std::optional<ParamKind> kind) {
    Check(i, kind);
    return in_[i];
  }
  OutValue& Out(size_t i, std::optional<ParamKind> kind) {
    Check(i, kind);
    OutValue& v = out_[i];
    v.set = true;
    v.null = false;
    return v;
  }

  ServerSession::Impl* session_;
  const MethodEntry& entry_;
  std::vector<InValue> in_;
  std::vector<OutValue> out_;
};

}  // namespace

int64_t ServerSession::Impl::NextPiece(const void* owner, int64_t handle, int32_t ordinal, int64_t blobId,
                                       std::string* into) {
  int64_t count = 0;
  if (ahead.owner == owner) {
    ReadPieceAhead();
    ahead.owner = nullptr;
    into->swap(ahead.bytes);
    count = ahead.count;
  } else {
    ReadPieceAhead();  // another stream's comes first
    writer.MoreBlobRequest(handle, blobId, 0, ordinal, 0);
    count = ReadPieceAnswer(into);
  }
  if (count > 0 && !ahead.owner) {  // one asked for ahead at a time
    writer.MoreBlobRequest(handle, blobId, 0, ordinal, 0);
    ahead.owner = owner;
    ahead.read = false;
  }
  return count;
}

void ServerSession::Impl::ReadPieceAhead() {
  if (!ahead.owner || ahead.read) return;
  ahead.bytes.clear();
  ahead.count = ReadPieceAnswer(&ahead.bytes);
  ahead.read = true;
}

void ServerSession::Impl::EndPieceAhead() {
  ReadPieceAhead();
  ahead.owner = nullptr;
}

int64_t ServerSession::Impl::ReadPieceAnswer(std::string* into) {
  try {
    reader.Expect(Token::ObjectStart);
    std::string key;
    MessageCode code = reader.ReadKey(&key);
    if (code != MessageCode::Data) throw ProtocolError("expected a stream piece, got \"" + key + "\"");
    reader.Expect(Token::ArrayStart);
    int64_t count = reader.ReadBlockCount();
    reader.ReadRaw(CheckedSize(count, kMaxBlock), into);
    reader.SkipToEnd();
    reader.SkipToEnd();
    return count;
  } catch (const RemoteError& e) {
    throw ProtocolError(e.what());
  }
}

nlohmann::json ServerSession::Impl::CallClient(int32_t ordinal, const nlohmann::json& argument) {
  ReadPieceAhead();
  writer.CallbackRequest(ToAsciiJson(nlohmann::json::array({ordinal, wire_callback::kJsonArgument, argument})));
  std::string bytes;
  bool clientError = false;
  int errorCode = 0;
  std::string message;
  try {
    reader.Expect(Token::ObjectStart);
    std::string key;
    MessageCode code = reader.ReadKey(&key);
    if (code == MessageCode::Error) {
      clientError = true;
      reader.ReadErrorBody(&errorCode, &message);
    } else if (code == MessageCode::Data) {
      reader.Expect(Token::ArrayStart);
      reader.ReadRaw(CheckedSize(reader.ReadBlockCount(), kMaxBlock), &bytes);
      reader.SkipToEnd();
      reader.SkipToEnd();
    } else {
      throw ProtocolError("expected a callback answer, got \"" + key + "\"");
    }
  } catch (const RemoteError& e) {
    throw ProtocolError(e.what());  // the reader lost its place
  }
  if (clientError) throw RemoteError(errorCode, message);  // in step: the handler decides
  nlohmann::json answer = wire::ParseJson(bytes);
  if (answer.is_discarded()) throw RemoteError(remote_code::kCallback, "The callback answer is not JSON");
  return answer;
}

void ServerSession::Impl::Connect() {
  reader.Expect(Token::ObjectStart);
  RemoteProperties properties;
  if (reader.PeekToken() == Token::ObjectEnd) {
    reader.Expect(Token::ObjectEnd);
  } else {
    for (;;) {
      std::string name;
      reader.ReadKey(&name);
      properties.emplace_back(name, reader.ReadStringUtf8());
      if (reader.PeekToken() == Token::ObjectEnd) {
        reader.Expect(Token::ObjectEnd);
        break;
      }
      reader.Expect(Token::ValueSeparator);
    }
  }
  reader.SkipToEnd();  // params
  reader.SkipToEnd();  // message
  if (options.checkPassword) CheckPassword(properties);
  context.properties = std::move(properties);
  connected = true;
  channel.LoggedIn();
  static std::atomic<int64_t> nextConnection{1};
  writer.ResultStart();
  writer.Int(nextConnection++);
  writer.Byte(',');
  writer.StringUtf8(options.productName);
  writer.Byte(',');
  writer.Int(options.protocolVersion);
  writer.ResultEnd();
  if (table.onSessionStart) table.onSessionStart(context);
}

// A wrong password, or any attempt while its address must wait, is refused
// and ends the connection.
void ServerSession::Impl::CheckPassword(const RemoteProperties& properties) {
  const std::string host = LoginThrottle::HostOf(context.peerAddress);
  if (int64_t wait = options.loginThrottle ? options.loginThrottle->WaitFor(host) : 0; wait > 0) {
    writer.ErrorAnswer("EAuthenticationError", 0,
                       "Authentication failed: too many wrong passwords; try again in " +
                           std::to_string((wait + 999) / 1000) + " s");
    throw ProtocolError("client refused: waiting after wrong passwords");
  }
  std::string sent;
  for (const auto& [k, v] : properties) {
    if (text::SameText(k, "SLAuthenticationPassword")) sent = v;
  }
  if (!options.checkPassword(sent)) {
    if (options.loginThrottle) options.loginThrottle->Failed(host);
    writer.ErrorAnswer("EAuthenticationError", 0, "Authentication failed: the password is not valid");
    throw ProtocolError("client refused: wrong password");
  }
  if (options.loginThrottle) options.loginThrottle->Succeeded(host);
}

void ServerSession::Impl::Prepare() {
  reader.ReadInt64();
  reader.Expect(Token::ValueSeparator);
  reader.ReadBool();
  reader.Expect(Token::ValueSeparator);
  reader.ReadString();
  reader.Expect(Token::ValueSeparator);
  std::string text = reader.ReadStringUtf8();
  reader.SkipToEnd();  // params, a parameters object included
  reader.SkipToEnd();  // message
  const MethodEntry* entry = table.Find(text);
  if (!entry) {
    writer.ErrorAnswer("Exception", 0, "Server method " + text + " not found");
    return;
  }
  int64_t handle = nextHandle++;
  commands[handle].entry = entry;
  writer.ResultStart();
  writer.Raw("{\"handle\":[");
  writer.Int(handle);
  writer.Raw("]},{\"parameters\":[");
  writer.Int(static_cast<int64_t>(entry->params.size()));
  for (const MethodParam& p : entry->params) {
    writer.Raw(",[");
    writer.Int(p.DataType());
    writer.Raw(",0,");
    writer.Int(static_cast<int32_t>(p.dir));
    writer.Raw(",0,0,");
    writer.StringUtf8(p.name);
    writer.Raw(",0,0,0]");
  }
  writer.Raw("]}");
  writer.ResultEnd();
}

void ServerSession::Impl::Execute() {
  reader.Expect(Token::ObjectStart);
  if (reader.ReadKey() != MessageCode::Handle) throw ProtocolError("execute without a handle");
  reader.Expect(Token::ArrayStart);
  int64_t handle = reader.ReadInt64();
  reader.SkipToEnd();
  reader.SkipToEnd();
  std::string row;
  while (reader.PeekToken() == Token::ValueSeparator) {
    reader.Expect(Token::ValueSeparator);
    reader.Expect(Token::ObjectStart);
    if (reader.ReadKey() == MessageCode::Data) {
      reader.Expect(Token::ArrayStart);
      int64_t count = reader.ReadBlockCount();
      if (count < 0) throw ProtocolError("negative row size");
      row.clear();
      reader.ReadRaw(CheckedSize(count, options.maxRowSize), &row);
      reader.SkipToEnd();
    }
    reader.SkipToEnd();
  }
  reader.SkipToEnd();  // params
  reader.SkipToEnd();  // message

  auto it = commands.find(handle);
  if (it == commands.end()) {
    writer.ErrorAnswer("Exception", 0, "Unknown command handle " + std::to_string(handle));
    return;
  }
  ServerCommand& command = it->second;
  command.pending.clear();  // streams of the previous execution are gone
  std::string refusal;
  if (table.allowCall && !table.allowCall(context, *command.entry, &refusal)) {
    writer.ErrorAnswer("EAuthenticationError", 0, refusal);
    return;
  }
  ServerCall call(this, *command.entry);
  std::optional<std::string> errorType;  // the method's own error, answered as such
  int errorCode = 0;
  std::string errorMessage;
  try {
    call.LoadRow(handle, row);
    command.entry->handler(call);
  } catch (const ProtocolError&) {
    throw;
  } catch (const platform::EConnectionClosed&) {
    throw;
  } catch (const platform::ESocketError&) {
    throw;
  } catch (const RemoteError& e) {
    errorType = e.TypeName(), errorCode = e.Code(), errorMessage = e.what();
  } catch (const std::exception& e) {
    errorType = ErrorTypeName(e), errorMessage = e.what();
  }
  EndPieceAhead();
  if (errorType) {
    writer.ErrorAnswer(*errorType, errorCode, errorMessage);
    return;
  }
  std::string result = call.ResultRow(&command.pending);
  writer.ResultStart();
  writer.DataObject(result.data(), result.size());
  writer.ResultEnd();
}

void ServerSession::Impl::MoreBlob() {
  int64_t handle = reader.ReadInt64();
  reader.Expect(Token::ValueSeparator);
  reader.ReadInt64();  // blob id
  reader.Expect(Token::ValueSeparator);
  reader.ReadInt64();  // row number
  reader.Expect(Token::ValueSeparator);
  int64_t ordinal = reader.ReadInt64();
  reader.SkipToEnd();
  reader.SkipToEnd();
  auto it = commands.find(handle);
  if (it == commands.end()) {
    writer.ErrorAnswer("Exception", 0, "Unknown command handle " + std::to_string(handle));
    return;
  }
  auto p = it->second.pending.find(static_cast<int32_t>(ordinal));
  if (p == it->second.pending.end()) {
    writer.ErrorAnswer("Exception", 0, "No stream data pending for parameter " + std::to_string(ordinal));
    return;
  }
  writer.ResultPiece(*p->second.source);
  if (p->second.source->Exhausted()) it->second.pending.erase(p);
}

void ServerSession::Impl::CommandClose() {
  int64_t handle = reader.ReadInt64();
  reader.SkipToEnd();
  reader.SkipToEnd();
  commands.erase(handle);
}

void ServerSession::Impl::HandleMessage() {
  reader.Expect(Token::ObjectStart);
  if (reader.ReadKey() != MessageCode::Method) throw ProtocolError("a message without a method");
  std::string method = reader.ReadStringUtf8();
  reader.Expect(Token::ValueSeparator);
  if (reader.ReadKey() != MessageCode::Params) throw ProtocolError("a message without params");
  reader.Expect(Token::ArrayStart);
  MessageCode code = MessageCodeOf(method);
  if (code == MessageCode::Connect) return Connect();
  if (!connected) throw ProtocolError("\"" + method + "\" before connect");
  switch (code) {
    case MessageCode::Prepare: return Prepare();
    case MessageCode::Execute: return Execute();
    case MessageCode::MoreBlob: return MoreBlob();
    case MessageCode::CommandClose: return CommandClose();
    case MessageCode::Disconnect:
      finished = true;
      return;
    default:
      reader.SkipToEnd();
      reader.SkipToEnd();
      writer.ErrorAnswer("Exception", 0, "Unsupported message \"" + method + "\"");
  }
}

bool ServerSession::Impl::Serve(std::string* error) {
  try {
    if (!AnswerClientGreeting(channel, error)) return false;
    while (!finished) HandleMessage();
    return true;
  } catch (const platform::EConnectionClosed&) {
    if (error) *error = "the client closed the connection";
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return false;
}

ServerSession::ServerSession(Channel& channel, const MethodTable& table, const ServerOptions& options,
                             std::string peerAddress, std::atomic<int64_t>* deadline)
    : impl_(std::make_unique<Impl>(channel, table, options, std::move(peerAddress), deadline)) {}
ServerSession::~ServerSession() = default;
bool ServerSession::Run(std::string* error) { return impl_->Serve(error); }

// --- Listening and one thread per connection ---

struct ServerTransport::Connection {
  std::unique_ptr<TcpTransportChannel> channel;
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<int64_t> deadline{0};
  std::atomic<bool> overdue{false};
};

ServerTransport::ServerTransport(const MethodTable& table, ServerOptions options)
    : table_(table), options_(std::move(options)), acceptor_(std::make_unique<platform::TcpAcceptor>()) {
  if (!options_.loginThrottle) options_.loginThrottle = std::make_shared<LoginThrottle>();
}

ServerTransport::~ServerTransport() { EndAll(); }

bool ServerTransport::Listen(std::string* error) { return acceptor_->Listen(options_.address, options_.port, error); }
int ServerTransport::Port() const { return acceptor_->LocalPort(); }
std::string ServerTransport::Address() const { return acceptor_->LocalAddress(); }

void ServerTransport::Serve(Connection* connection) {
  std::string peer = connection->channel->Tcp().PeerAddress();
  ServerSession session(*connection->channel, table_, options_, peer, &connection->deadline);
  std::string error;
  if (!session.Run(&error) && options_.log) {
    if (connection->overdue) error = "no message from the client in time";
    options_.log("connection " + peer + " ended: " + LogExcerpt(error));  // never the bytes read
  }
  connection->channel->Close();
  connection->done = true;
}

void ServerTransport::ReapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void ServerTransport::EndOverdue() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapFinished();
  const int64_t now = platform::MonotonicMs();
  for (auto& c : connections_) {
    int64_t deadline = c->deadline;
    if (deadline > 0 && now >= deadline && !c->overdue.exchange(true)) c->channel->Tcp().Shutdown();
  }
}

// Past the cap, or when no thread can be made, the connection is closed at
// once and the server goes on.
void ServerTransport::Accept(std::unique_ptr<platform::TcpChannel> tcp) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapFinished();
  const std::string peer = tcp->PeerAddress();
  if (connections_.size() >= static_cast<size_t>(std::max(options_.maxConnections, 1))) {
    if (options_.log) options_.log("connection " + peer + " refused: " + std::to_string(connections_.size()) +
                                   " sessions already");
    tcp->Close();
    return;
  }
  auto connection = std::make_unique<Connection>();
  connection->channel = std::make_unique<TcpTransportChannel>(std::move(tcp), 0, 0);
  Connection* raw = connection.get();
  try {
    raw->thread = std::thread([this, raw] { Serve(raw); });
  } catch (const std::exception& e) {
    if (options_.log) options_.log("connection " + peer + " refused: " + e.what());
    raw->channel->Close();
    return;
  }
  connections_.push_back(std::move(connection));
}

void ServerTransport::EndAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : connections_) c->channel->Tcp().Shutdown();
  for (auto& c : connections_) {
    if (c->thread.joinable()) c->thread.join();
  }
  connections_.clear();
}

void ServerTransport::Run(bool stopOnSignals) {
  acceptor_->Run([this](std::unique_ptr<platform::TcpChannel> tcp) { Accept(std::move(tcp)); }, stopOnSignals,
                 [this] { EndOverdue(); }, 250);
  EndAll();
}

void ServerTransport::Stop() { acceptor_->Stop(); }
