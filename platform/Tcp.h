// TCP sockets: a blocking stream connection with no-delay and keepalive, a
// listening acceptor, and the local host name. Asio does the work, so this
// file is the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/Errors.h"

namespace platform {

// A failure of the socket layer itself: host not found, refused, unreachable,
// reset. The client core tells it apart from every other error.
class ESocketError : public TypedError {
 public:
  ESocketError(const std::string& message, int errorCode)
      : TypedError("ESocketError", message), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// The peer closed the connection while bytes were awaited. Not a socket error.
class EConnectionClosed : public TypedError {
 public:
  EConnectionClosed() : TypedError("EConnClosedGracefully", "Connection Closed Gracefully.") {}
};

class TcpChannel {
 public:
  TcpChannel();
  ~TcpChannel();
  TcpChannel(const TcpChannel&) = delete;
  TcpChannel& operator=(const TcpChannel&) = delete;

  // Resolves host and connects (IPv6 when ipv6, else IPv4), no-delay and
  // keepalive on. Throws ESocketError.
  void Connect(const std::string& host, int port, bool ipv6);
  bool IsOpen() const;

  // Waits for at least one byte and returns what has arrived, up to max.
  // timeoutMs <= 0 waits without limit; when the limit passes first, returns 0
  // with *timedOut set. A channel handed out by TcpAcceptor shares the
  // acceptor's event loop and reads without a limit (its owner ends a wait
  // with Shutdown). Throws EConnectionClosed at end of stream and
  // ESocketError on failure.
  size_t ReadSome(void* buffer, size_t max, int timeoutMs = 0, bool* timedOut = nullptr);
  // Hands every byte to the socket. Throws ESocketError.
  void WriteAll(const void* data, size_t size);
  // Ends both directions; a read blocked in another thread returns. Safe to
  // call from another thread while this one reads.
  void Shutdown();
  void Close();

  std::string PeerAddress() const;

 private:
  friend class TcpAcceptor;
  struct Impl;
  explicit TcpChannel(std::unique_ptr<Impl> impl);  // an accepted socket, no loop of its own
  std::unique_ptr<Impl> impl_;
};

// Listens on one address and hands each accepted connection to a callback.
class TcpAcceptor {
 public:
  TcpAcceptor();
  ~TcpAcceptor();
  TcpAcceptor(const TcpAcceptor&) = delete;
  TcpAcceptor& operator=(const TcpAcceptor&) = delete;

  // Binds address:port (port 0 picks a free one) and listens.
  bool Listen(const std::string& address, int port, std::string* error);
  int LocalPort() const;
  std::string LocalAddress() const;

  // Accepts until Stop() or, when stopOnSignals, until SIGINT or SIGTERM
  // (Ctrl+C or Ctrl+Break on Windows). onAccept runs on the calling thread,
  // and so does onTick (when given) every tickMs. Accepted channels have
  // no-delay and keepalive on. When accepting fails (no descriptors left,
  // say), the acceptor waits a moment and goes on.
  void Run(const std::function<void(std::unique_ptr<TcpChannel>)>& onAccept, bool stopOnSignals,
           const std::function<void()>& onTick = {}, int tickMs = 500);
  // Ends Run from any thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The machine's host name; empty when unknown.
std::string LocalHostName();
// The first IPv4 address of host in dotted form; empty when it has none.
std::string FirstIPv4Address(const std::string& host);

}  // namespace platform
