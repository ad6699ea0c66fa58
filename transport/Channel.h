// The byte channel under the message reader and writer. The session's channel
// is the greeting (filter) channel over a TCP channel; tests use memory ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/RemoteError.h"

namespace platform {
class TcpChannel;
}

// How long a client waits for its peer. During the connect phase each wait
// ends at connectDeadlineMs (monotonic clock); after it, at idleMs without a
// byte. 0 means no limit.
struct WaitLimits {
  int64_t connectDeadlineMs = 0;
  int64_t idleMs = 0;
};

class Channel {
 public:
  virtual ~Channel() = default;
  // Waits for at least one byte and returns what has arrived, up to max.
  // 0 means the channel yielded nothing (the reader's "Read error").
  virtual size_t Read(void* buffer, size_t max) = 0;
  virtual void Write(const void* data, size_t size) = 0;
  virtual void Close() = 0;
  // Channels that wait on a socket apply them; others ignore them.
  virtual void SetWaitLimits(const WaitLimits&) {}
};

// A TCP channel with the two read guards: the first read waits at most
// connectTimeoutMs, every later one communicationTimeoutMs (0 = no limit).
// A guarded read that fails for any reason raises the guard's RemoteError.
// Reads without a guard keep the wait limits: a read that passes one raises
// PeerSilentError and closes the socket; every later read or write raises
// the same error at once, so a silent peer ends the session.
class TcpTransportChannel : public Channel {
 public:
  TcpTransportChannel(std::unique_ptr<platform::TcpChannel> tcp, int connectTimeoutMs, int communicationTimeoutMs);
  ~TcpTransportChannel() override;
  size_t Read(void* buffer, size_t max) override;
  void Write(const void* data, size_t size) override;
  void Close() override;
  void SetWaitLimits(const WaitLimits& limits) override { limits_ = limits; }
  platform::TcpChannel& Tcp() { return *tcp_; }

 private:
  size_t GuardedRead(void* buffer, size_t max, int guardMs, bool first);
  size_t LimitedRead(void* buffer, size_t max);
  std::unique_ptr<platform::TcpChannel> tcp_;
  int connectTimeoutMs_;
  int communicationTimeoutMs_;
  bool firstRead_ = true;
  WaitLimits limits_;
  std::unique_ptr<PeerSilentError> silent_;  // set once a wait limit passed
};

// The client's filter channel: before the first byte leaves it sends the
// greeting 05 05 05 05 05. A server without filters answers 06 00 00 00 00;
// one with filters describes them, and after the exchange (FilterExchange.h)
// every byte travels in frames (FrameChannel.h).
class ClientGreetingChannel : public Channel {
 public:
  explicit ClientGreetingChannel(std::unique_ptr<Channel> inner);
  size_t Read(void* buffer, size_t max) override;
  void Write(const void* data, size_t size) override;
  void Close() override;
  void SetWaitLimits(const WaitLimits& limits) override { inner_->SetWaitLimits(limits); }

 private:
  void Greet();
  Channel& Active() { return framed_ ? *framed_ : *inner_; }
  std::unique_ptr<Channel> inner_;
  std::unique_ptr<Channel> framed_;  // once the server's filters are set up
  bool greeted_ = false;
};

// The server's side of the greeting without filters (ServerFilterExchange
// with none): reads the five greeting bytes and answers 06 00 00 00 00.
// Returns false with an error text on anything else.
bool AnswerClientGreeting(Channel& channel, std::string* error);
