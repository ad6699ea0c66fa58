// One connection's session on the server's end of the wire: greeting,
// connect (with the password check), prepare against the method table,
// execute (its call in ServerCall), more_blob for result streams, command
// close and disconnect. A malformed or hostile client ends its own session.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/LoginThrottle.h"
#include "server/MethodTable.h"
#include "transport/Channel.h"
#include "transport/Filters.h"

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
  size_t maxCommands = 4096;             // prepared and not closed, per connection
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

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

