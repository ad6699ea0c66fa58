// The server's end of the wire: accepts connections (one thread each, at most
// maxConnections at once) and runs each session: greeting, connect (with the
// password check), prepare against the method table, execute with more_blob
// and callback requests, result streams in pieces, command close and
// disconnect. A malformed or hostile client ends its own connection, never
// the server; so does one that is too slow to log in or idle too long.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/LoginThrottle.h"
#include "server/MethodTable.h"
#include "transport/Channel.h"
#include "transport/Filters.h"

namespace platform {
class TcpAcceptor;
class TcpChannel;
}  // namespace platform

struct ServerOptions {
  std::string address = "127.0.0.1";
  int port = 211;
  // When set, the connect message's "SLAuthenticationPassword" must pass it.
  std::function<bool(const std::string& sentPassword)> checkPassword;
  // Shared by the sessions: wrong passwords make their address wait. Made by
  // ServerTransport when not given.
  std::shared_ptr<LoginThrottle> loginThrottle;
  size_t bufferSize = 512 * 1024;        // the write buffer
  size_t readBufferSize = 64 * 1024;
  size_t maxRowSize = 16 * 1024 * 1024;  // larger rows end the connection
  size_t maxConnectBytes = 64 * 1024;    // greeting and connect message together
  int maxConnections = 64;               // more are closed as soon as accepted
  int64_t connectTimeoutMs = 10000;      // to log in, from the accept
  int64_t idleTimeoutMs = 3600000;       // waiting for a logged-in client; 0: no limit
  std::string productName = "Tandem Server";
  int32_t protocolVersion = 3;
  // Transport filters announced in the greeting answer (none: 06 00 00 00 00).
  FilterList filters;
  // One line per connection problem (never required).
  std::function<void(const std::string&)> log;
};

// One connection's session over any channel. Run returns when the client
// disconnects (true) or the connection fails (false, with the reason).
// When deadline is given, the session keeps in it the monotonic time (ms)
// until which its current wait for the client may last (0: not waiting or
// no limit); whoever owns the channel ends it when that time passes.
class ServerSession {
 public:
  ServerSession(Channel& channel, const MethodTable& table, const ServerOptions& options,
                std::string peerAddress = {}, std::atomic<int64_t>* deadline = nullptr);
  ~ServerSession();
  bool Run(std::string* error);

  struct Impl;  // the session's state, shared with its calls and streams

 private:
  std::unique_ptr<Impl> impl_;
};

class ServerTransport {
 public:
  ServerTransport(const MethodTable& table, ServerOptions options);
  ~ServerTransport();  // stops and joins every session
  bool Listen(std::string* error);
  int Port() const;
  std::string Address() const;
  // Accepts until Stop() or, with stopOnSignals, SIGINT/SIGTERM; then ends
  // every open session and waits for its thread.
  void Run(bool stopOnSignals);
  void Stop();

 private:
  struct Connection;
  void Accept(std::unique_ptr<platform::TcpChannel> tcp);
  void Serve(Connection* connection);
  void ReapFinished();
  void EndOverdue();  // sessions whose wait for their client ran out
  void EndAll();

  const MethodTable& table_;
  ServerOptions options_;
  std::unique_ptr<platform::TcpAcceptor> acceptor_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
};
