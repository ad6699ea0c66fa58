// The server's listener: accepts connections (one thread each, at most
// maxConnections at once) and runs a ServerSession on each. A malformed or
// hostile client ends its own connection, never the server; so does one
// that is too slow to log in or idle too long.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/MethodTable.h"
#include "server/ServerSession.h"
#include "transport/Channel.h"

namespace platform {
class TcpAcceptor;
class TcpChannel;
}  // namespace platform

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
