/*
 * Runs one client's session: Serve sets up the transport filters, then reads messages one at a
 * time and dispatches each by its code to Connect, Prepare, Execute, MoreBlob or CommandClose
 * until a Disconnect arrives. Every read and write passes through SessionChannel, which caps the
 * bytes read before login and keeps the shared deadline current, so whoever owns the socket can
 * cut off a slow or idle client. Prepare hands out handles into the commands map, and Execute and
 * MoreBlob look them up; result streams wait in their command until drained, re-executed or
 * closed. Answers are held in the writer and flushed together just before the reader would block.
 */
#include "server/ServerSession.h"

#include <map>
#include <optional>

#include "common/Errors.h"
#include "common/Text.h"
#include "platform/Clock.h"
#include "platform/Tcp.h"
#include "server/ServerCall.h"
#include "transport/FilterExchange.h"
#include "transport/FrameChannel.h"
#include "transport/MessageReader.h"
#include "transport/MessageWriter.h"
#include "transport/RemoteError.h"
#include "transport/WireMessages.h"

namespace {

// A prepared command: the method it calls and, keyed by parameter ordinal, the result streams
// whose remaining data the client fetches with MoreBlob.
struct ServerCommand {
  const MethodEntry* entry = nullptr;
  std::map<int32_t, PendingOut> pending;
};

// The session's view of its channel: before the login it reads no more than
// the connect budget; each wait for the client is announced in the deadline.
class SessionChannel : public Channel {
 public:
  // loginBy_ is fixed here, so the login limit counts from construction and is not renewed by each
  // read or write before login.
  SessionChannel(Channel& inner, const ServerOptions& options, std::atomic<int64_t>* deadline)
      : inner_(inner), options_(options), deadline_(deadline), budget_(options.maxConnectBytes) {
    if (deadline_) loginBy_ = platform::MonotonicMs() + options.connectTimeoutMs;
  }
  void LoggedIn() { loggedIn_ = true; }
  // Before login a read asks for no more than the budget left; e.g. with a 64 KiB budget and 60
  // KiB already read, a 16 KiB read asks for at most 4 KiB, and the next read with nothing left
  // throws. Only after login does a finished read clear the deadline; before login it stays at
  // loginBy_.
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
  // Before login the deadline is the fixed loginBy_; after it, now plus the idle timeout, or 0 (no
  // limit) when that timeout is 0 or less.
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

// Members are built in declaration order: frames wraps the raw channel, channel wraps frames, and
// reader, writer and wire are built on channel, so this order must not change.
struct ServerSession::Impl {
  Impl(Channel& ch, const MethodTable& t, const ServerOptions& o, std::string peer, std::atomic<int64_t>* deadline)
      : frames(ch),
        channel(frames, o, deadline),
        table(t),
        options(o),
        reader(channel, o.readBufferSize),
        writer(channel, o.bufferSize),
        wire(reader, writer) {
    context.peerAddress = std::move(peer);
    // Answers wait while more requests are at hand: those read together
    // leave together (fewer writes, larger frames), at the latest when the
    // session would wait for the client.
    writer.HoldFlushes(kHeldAnswerBytes);
    // Held answers go out just before the reader waits for more bytes, so a client waiting for
    // them is never left waiting while the server waits for it.
    reader.SetBeforeRead([this] { writer.FlushHeld(); });
  }
  static constexpr size_t kHeldAnswerBytes = 64 * 1024;

  FrameChannel frames;  // framed once the filters are set up
  SessionChannel channel;
  const MethodTable& table;
  const ServerOptions& options;
  MessageReader reader;
  MessageWriter writer;
  CallWire wire;
  SessionContext context;
  // Set only by Connect; any other message before it ends the session.
  bool connected = false;
  // Handles come from nextHandle, starting at 1, and are not reused within a session.
  std::map<int64_t, ServerCommand> commands;
  int64_t nextHandle = 1;
  // Set by Disconnect; Serve's loop ends on it.
  bool finished = false;

  bool Serve(std::string* error);
  void SendWhatIsHeld();
  void HandleMessage();
  void Connect();
  void CheckPassword(const RemoteProperties& properties);
  void Prepare();
  void Execute();
  void MoreBlob();
  void CommandClose();
  void Refuse(const std::string& type, const std::string& message) { ErrorMessage{type, 0, message}.Write(writer); }
};

// The password is checked before the properties are kept or the login is marked, so a refused
// client never counts as connected; CheckPassword throws to end the session.
void ServerSession::Impl::Connect() {
  ConnectMessage message;
  message.Read(reader);
  if (options.checkPassword) CheckPassword(message.properties);
  context.properties = std::move(message.properties);
  connected = true;
  channel.LoggedIn();
  // Connection numbers are shared by every session of the process, each on its own thread, hence
  // atomic.
  static std::atomic<int64_t> nextConnection{1};
  ConnectResult{nextConnection++, options.productName, options.protocolVersion}.Write(writer);
  if (table.onSessionStart) table.onSessionStart(context);
}

// A wrong password, or any attempt while its address must wait, is refused
// and ends the connection.
void ServerSession::Impl::CheckPassword(const RemoteProperties& properties) {
  const std::string host = LoginThrottle::HostOf(context.peerAddress);
  // The wait is in ms and the message rounds it up to whole seconds; e.g. 1500 ms shows as 2 s.
  // The refusal is written before the throw so Serve's final flush can still send it.
  if (int64_t wait = options.loginThrottle ? options.loginThrottle->WaitFor(host) : 0; wait > 0) {
    Refuse("EAuthenticationError", "Authentication failed: too many wrong passwords; try again in " +
                                       std::to_string((wait + 999) / 1000) + " s");
    throw ProtocolError("client refused: waiting after wrong passwords");
  }
  std::string sent;
  // The name matches regardless of case; when it appears more than once the last value wins, and
  // when absent the empty string is checked.
  for (const auto& [k, v] : properties) {
    if (text::SameText(k, "SLAuthenticationPassword")) sent = v;
  }
  if (!options.checkPassword(sent)) {
    if (options.loginThrottle) options.loginThrottle->Failed(host);
    Refuse("EAuthenticationError", "Authentication failed: the password is not valid");
    throw ProtocolError("client refused: wrong password");
  }
  // Only a passing password reports success to the throttle.
  if (options.loginThrottle) options.loginThrottle->Succeeded(host);
}

// An unknown method or a full command table is answered with an error but keeps the session, and
// no handle is used up.
void ServerSession::Impl::Prepare() {
  PrepareMessage message;
  message.Read(reader);
  const MethodEntry* entry = table.Find(message.text);
  if (!entry) return Refuse("Exception", "Server method " + message.text + " not found");
  if (commands.size() >= options.maxCommands) {
    return Refuse("Exception", "Too many commands are open on this connection (" +
                                   std::to_string(options.maxCommands) + "); close some first");
  }
  int64_t handle = nextHandle++;
  commands[handle].entry = entry;
  PrepareResult result;
  result.hasHandle = true;
  result.handle = handle;
  result.hasParameters = true;
  // The parameter list answered comes from the method table entry, in its order.
  for (const MethodParam& p : entry->params) {
    RemoteParameterInfo info;
    info.dataType = p.DataType();
    info.direction = static_cast<int32_t>(p.dir);
    info.name = p.name;
    result.parameters.items.push_back(std::move(info));
  }
  result.Write(writer);
}

void ServerSession::Impl::Execute() {
  ExecuteMessage message;
  // A bad row (for example one over maxRowSize) is turned into a ProtocolError, so it ends the
  // session rather than being answered as a method error.
  try {
    message.Read(reader, options.maxRowSize);
  } catch (const RemoteError& e) {
    throw ProtocolError(e.what());
  }
  auto it = commands.find(message.handle);
  if (it == commands.end()) return Refuse("Exception", "Unknown command handle " + std::to_string(message.handle));
  ServerCommand& command = it->second;
  // Re-executing a command drops the streams its previous execution left undrained.
  command.pending.clear();  // streams of the previous execution are gone
  std::string refusal;
  // The gate runs before the row is loaded; its refusal is answered and the session goes on.
  if (table.allowCall && !table.allowCall(context, *command.entry, &refusal)) {
    return Refuse("EAuthenticationError", refusal);
  }
  ServerCall call(wire, context, *command.entry);
  std::optional<std::string> errorType;  // the method's own error, answered as such
  int errorCode = 0;
  std::string errorMessage;
  try {
    call.LoadRow(message.handle, message.row);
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
  // Runs whether the method succeeded or failed, before any answer is written.
  wire.EndPieceAhead();
  if (errorType) return ErrorMessage{*errorType, errorCode, errorMessage}.Write(writer);
  ExecuteResult result;
  result.hasRow = true;
  // ResultRow may record streams in command.pending that the client then drains with MoreBlob.
  result.row = call.ResultRow(&command.pending);
  result.Write(writer);
}

// Each MoreBlob sends one piece; the entry stays until its source is exhausted, so the client asks
// again until then.
void ServerSession::Impl::MoreBlob() {
  MoreBlobMessage message;
  message.Read(reader);
  auto it = commands.find(message.handle);
  if (it == commands.end()) return Refuse("Exception", "Unknown command handle " + std::to_string(message.handle));
  auto p = it->second.pending.find(static_cast<int32_t>(message.ordinal));
  if (p == it->second.pending.end()) {
    return Refuse("Exception", "No stream data pending for parameter " + std::to_string(message.ordinal));
  }
  ResultPiece piece;
  piece.WritePiece(writer, *p->second.source);
  if (p->second.source->Exhausted()) it->second.pending.erase(p);
}

// No answer is written, and an unknown handle is ignored.
void ServerSession::Impl::CommandClose() {
  CommandCloseMessage message;
  message.Read(reader);
  commands.erase(message.handle);
}

void ServerSession::Impl::HandleMessage() {
  std::string method;
  MessageCode code = ReadMethodHead(reader, &method);
  // Connect is dispatched before the connected check, so it is the only message accepted first.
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
    // The unknown message's body is skipped so the next one is read from its start; the session
    // goes on after the refusal.
    default:
      reader.SkipToEnd();
      reader.SkipToEnd();
      Refuse("Exception", "Unsupported message \"" + method + "\"");
  }
}

// Returns false with the reason in error when the filter exchange fails or an exception escapes
// the loop.
bool ServerSession::Impl::Serve(std::string* error) {
  try {
    if (!ServerFilterExchange(channel, options.filters, &frames, error)) return false;
    while (!finished) HandleMessage();
    // Sends answers still held when the client disconnects cleanly.
    writer.FlushHeld();
    return true;
  } catch (const platform::EConnectionClosed&) {
    // No flush here: the client is gone, so nothing held could be delivered.
    if (error) *error = "the client closed the connection";
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    SendWhatIsHeld();  // an error answer before the session ends
  }
  return false;
}

void ServerSession::Impl::SendWhatIsHeld() {
  try {
    writer.FlushHeld();
  } catch (const std::exception&) {
    // the connection is gone already
  }
}

ServerSession::ServerSession(Channel& channel, const MethodTable& table, const ServerOptions& options,
                             std::string peerAddress, std::atomic<int64_t>* deadline)
    : impl_(std::make_unique<Impl>(channel, table, options, std::move(peerAddress), deadline)) {}
ServerSession::~ServerSession() = default;
bool ServerSession::Run(std::string* error) { return impl_->Serve(error); }
