// The byte channel under the message reader and writer. The session's channel
// is the greeting (filter) channel over a TCP channel; tests use memory ones.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {
class TcpChannel;
}

class Channel {
 public:
  virtual ~Channel() = default;
  // Waits for at least one byte and returns what has arrived, up to max.
  // 0 means the channel yielded nothing (the reader's "Read error").
  virtual size_t Read(void* buffer, size_t max) = 0;
  virtual void Write(const void* data, size_t size) = 0;
  virtual void Close() = 0;
};

// A TCP channel with the two read guards: the first read waits at most
// connectTimeoutMs, every later one communicationTimeoutMs (0 = no limit).
// A guarded read that fails for any reason raises the guard's RemoteError.
class TcpTransportChannel : public Channel {
 public:
  TcpTransportChannel(std::unique_ptr<platform::TcpChannel> tcp, int connectTimeoutMs, int communicationTimeoutMs);
  ~TcpTransportChannel() override;
  size_t Read(void* buffer, size_t max) override;
  void Write(const void* data, size_t size) override;
  void Close() override;
  platform::TcpChannel& Tcp() { return *tcp_; }

 private:
  std::unique_ptr<platform::TcpChannel> tcp_;
  int connectTimeoutMs_;
  int communicationTimeoutMs_;
  bool firstRead_ = true;
};

// The client's filter channel: before the first byte leaves it sends the
// greeting 05 05 05 05 05 and expects 06 00 00 00 00 (no filters) back.
// Servers that announce filters are refused.
class ClientGreetingChannel : public Channel {
 public:
  explicit ClientGreetingChannel(std::unique_ptr<Channel> inner);
  size_t Read(void* buffer, size_t max) override;
  void Write(const void* data, size_t size) override;
  void Close() override;

 private:
  void Greet();
  std::unique_ptr<Channel> inner_;
  bool greeted_ = false;
};

// The server's side of the greeting: reads the five greeting bytes and answers
// that no filters are used. Returns false with an error text on anything else.
bool AnswerClientGreeting(Channel& channel, std::string* error);
