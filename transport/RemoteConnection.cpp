/*
 * Opens a client session from name-value properties and keeps the queue of requests whose answers
 * are still due. Open fills in the driver defaults, checks protocol, filters and port, then
 * connects TCP and wraps the channel as the properties require. OpenOn runs the connect exchange
 * before returning the connection. Commands register themselves here. Queue and ReadAnswersThrough
 * keep answers in the order their requests left, and one failed answer is handed to every request
 * still waiting. Close ends the in-flight requests and the commands before sending disconnect and
 * closing the channel.
 */
#include "transport/RemoteConnection.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include <nlohmann/json.hpp>

#include "common/Text.h"
#include "platform/Tcp.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteError.h"
#include "transport/WireJson.h"
#include "transport/WireMessages.h"

namespace {

constexpr int64_t kMaxBufferKB = 64 * 1024;

// The whole trimmed text must be an integer. An empty string, a sign with no digits, or trailing
// text fails.
bool ParseInt(const std::string& s, int64_t* value) {
  std::string t = text::Trim(s);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *value);
  return ec == std::errc() && end == t.data() + t.size() && !t.empty();
}

int IntProperty(const RemoteProperties& properties, const std::string& name) {
  int64_t v = 0;
  // A missing or unparsable property reads as 0. Larger values are clamped to the int range.
  if (!ParseInt(PropertyValue(properties, name), &v)) return 0;
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The filter set-up: this client registers no filters, so any named one fails.
void CheckFilters(const std::string& filters) {
  // A blank value passes, and so does an empty JSON object, because the loop never runs for it.
  // The first key found always throws.
  if (text::Trim(filters).empty()) return;
  nlohmann::json description = wire::ParseJson(filters);
  if (!description.is_object()) throw RemoteError(remote_code::kProtocol, "Invalid Filters value: " + filters);
  for (auto it = description.begin(); it != description.end(); ++it) {
    throw RemoteError(remote_code::kProtocol,
                      "Communication filter " + it.key() +
                          " is not registered. Filter class needs to be registered in order to communicate with "
                          "the server.");
  }
}

}  // namespace

RemoteProperties MergeDriverDefaults(const RemoteProperties& properties) {
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"DriverUnit", "Data.RmxSkylark"},
      {"HostName", "localhost"},
      {"Port", "211"},
      {"CommunicationProtocol", "tcp/ip"},
      {"SkylarkContext", "skylark/"},
  };
  RemoteProperties merged = properties;
  for (const auto& def : kDefaults) {
    // Presence is checked case-insensitively against the caller's properties, so a caller's "port"
    // keeps the default Port out.
    bool present = std::any_of(properties.begin(), properties.end(),
                               [&](const auto& pair) { return text::SameText(pair.first, def.first); });
    if (!present) merged.emplace_back(def.first, text::Trim(def.second));
  }
  return merged;
}

std::string PropertyValue(const RemoteProperties& properties, const std::string& name, const std::string& fallback) {
  for (const auto& [key, value] : properties) {
    // The first match wins, ignoring case. Later duplicates are never seen.
    if (text::SameText(key, name)) return value;
  }
  return fallback;
}

size_t BufferSizeOf(const RemoteProperties& properties) {
  int64_t kb = 0;
  // A missing, invalid, zero or negative size falls back to 32 KB. The cap is 65536 KB, so "128"
  // gives 131072 bytes and "100000" gives 64 MiB.
  if (!ParseInt(PropertyValue(properties, "BufferKBSize"), &kb) || kb <= 0) kb = 32;
  return static_cast<size_t>(std::min(kb, kMaxBufferKB)) * 1024;
}

std::unique_ptr<RemoteConnection> RemoteConnection::Open(const RemoteProperties& properties,
                                                         const WaitLimits& limits) {
  RemoteProperties merged = MergeDriverDefaults(properties);
  std::string protocol = PropertyValue(merged, "CommunicationProtocol", "tcp/ip");
  // Protocol, filters and port are all checked before any socket is opened.
  if (!text::SameText(text::Trim(protocol), "tcp/ip")) {
    throw RemoteError(remote_code::kProtocol, "Unknown communication protocol: " + protocol);
  }
  CheckFilters(PropertyValue(merged, "Filters"));
  int64_t port = 0;
  if (!ParseInt(PropertyValue(merged, "Port"), &port) || port < 0 || port > 65535) {
    throw RemoteError(remote_code::kProtocol, "Invalid port: " + PropertyValue(merged, "Port"));
  }
  const bool ipv6 = text::SameText(text::Trim(PropertyValue(merged, "CommunicationIPVersion")), "IP_IPv6");
  auto tcp = std::make_unique<platform::TcpChannel>();
  tcp->Connect(PropertyValue(merged, "HostName"), static_cast<int>(port), ipv6);
  std::unique_ptr<Channel> channel = std::make_unique<TcpTransportChannel>(
      std::move(tcp), IntProperty(merged, "ConnectTimeout"), IntProperty(merged, "CommunicationTimeout"));
  if (text::SameText(text::Trim(PropertyValue(merged, "DriverName")), "Skylark")) {
    // Wraps the transport channel so that it carries the client greeting, used only when
    // DriverName is Skylark.
    channel = std::make_unique<ClientGreetingChannel>(std::move(channel));
  }
  channel->SetWaitLimits(limits);
  return OpenOn(std::move(channel), merged);
}

std::unique_ptr<RemoteConnection> RemoteConnection::OpenOn(std::unique_ptr<Channel> channel,
                                                           const RemoteProperties& properties) {
  std::unique_ptr<RemoteConnection> connection(new RemoteConnection(std::move(channel), properties));
  connection->ConnectExchange();
  return connection;
}

RemoteConnection::RemoteConnection(std::unique_ptr<Channel> channel, RemoteProperties properties)
    : properties_(std::move(properties)), bufferSize_(BufferSizeOf(properties_)), channel_(std::move(channel)) {
  reader_ = std::make_unique<MessageReader>(*channel_, bufferSize_);
  writer_ = std::make_unique<MessageWriter>(*channel_, bufferSize_);
}

RemoteConnection::~RemoteConnection() {
  Close();
}

void RemoteConnection::ConnectExchange() {
  ConnectMessage{properties_}.Write(*writer_);
  reader_->ReadResultStart();
  ConnectResult result;
  result.Read(*reader_);
  reply_.handle = result.handle;
  reply_.productName = result.productName;
  reply_.protocolVersion = result.protocolVersion;
  open_ = true;
}

void RemoteConnection::Close() {
  // A reset writer marks a connection that is already closed, so the destructor's Close after an
  // explicit Close does nothing.
  if (!writer_) return;
  // The queue is emptied before the commands close, so that Command::Close sees nothing in flight
  // and does not try to read answers.
  for (SentRequest* request : inFlight_) request->SetInFlight(false);  // nobody waits for them now
  inFlight_.clear();
  // The loops run over a copy of commands_.
  std::vector<RemoteCommand*> commands = commands_;
  for (RemoteCommand* command : commands) command->Close();
  // open_ is cleared only after the commands close, because each one sends command_close only
  // while the connection reports open.
  open_ = false;
  for (RemoteCommand* command : commands) command->Detach();
  commands_.clear();
  if (reply_.handle >= 0) {
    try {
      DisconnectMessage{reply_.handle}.Write(*writer_);
    } catch (const std::exception&) {
      // the session ends either way
    }
    reply_.handle = -1;
  }
  channel_->Close();  // the channel object itself goes with the connection
  reader_.reset();
  writer_.reset();
}

std::unique_ptr<RemoteCommand> RemoteConnection::CreateCommand() {
  return std::make_unique<RemoteCommand>(this);
}

void RemoteConnection::CommandGone(RemoteCommand* command) {
  commands_.erase(std::remove(commands_.begin(), commands_.end(), command), commands_.end());
  Unqueue(command);
}

MessageWriter& RemoteConnection::ReadWaitingAnswersThenWriter() {
  // While a drain is running, a nested request gets the writer directly instead of starting a
  // second drain.
  if (!inFlight_.empty() && !draining_) ReadAnswersThrough(nullptr);
  return *writer_;
}

void RemoteConnection::Queue(SentRequest* request) {
  request->SetInFlight(true);
  inFlight_.push_back(request);
}

void RemoteConnection::Unqueue(SentRequest* request) {
  inFlight_.erase(std::remove(inFlight_.begin(), inFlight_.end(), request), inFlight_.end());
}

void RemoteConnection::ReadAnswersThrough(SentRequest* last) {
  if (draining_) return;
  // Flushing first matters because held or unflushed requests would otherwise get no answer, and
  // the read would block.
  writer_->Flush();  // answers come only to what left
  draining_ = true;
  while (!inFlight_.empty()) {
    SentRequest* request = inFlight_.front();
    inFlight_.pop_front();
    request->SetInFlight(false);
    // With last null, every waiting request is read. Otherwise the loop stops right after last.
    if (!request->ReadAnswerAhead()) {
      // The stream is out of step: every request still waiting gets the error.
      for (SentRequest* waiting : inFlight_) {
        waiting->SetInFlight(false);
        // The requests left behind are given the same error without being read, because the
        // answers after a failed one cannot be matched to their requests.
        waiting->KeepAnswerError(request->AnswerError());
      }
      inFlight_.clear();
      draining_ = false;
      std::rethrow_exception(request->AnswerError());
    }
    if (request == last) break;
  }
  draining_ = false;
}
