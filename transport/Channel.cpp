/*
 * Implements the TCP byte channel and the client's greeting wrapper. For each read,
 * TcpTransportChannel picks either the constructor's fixed guards (one for the first read, one for
 * later reads) or the wait limits from SetWaitLimits. Once a limit passes, it keeps a
 * PeerSilentError that every later Read and Write throws. ClientGreetingChannel greets on its
 * first Read or Write. It then forwards to the inner channel, or to a FrameChannel over it when
 * the server announced filters.
 */
#include "transport/Channel.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Tcp.h"
#include "transport/FilterExchange.h"
#include "transport/FrameChannel.h"
#include "transport/RemoteError.h"

namespace {
const unsigned char kGreeting[5] = {0x05, 0x05, 0x05, 0x05, 0x05};
const unsigned char kNoFilters[5] = {0x06, 0x00, 0x00, 0x00, 0x00};

// Reads exactly size bytes; false when the channel yields nothing first.
bool ReadExactly(Channel& channel, unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    size_t n = channel.Read(out + got, size - got);
    if (n == 0) return false;
    got += n;
  }
  return true;
}
}  // namespace

TcpTransportChannel::TcpTransportChannel(std::unique_ptr<platform::TcpChannel> tcp, int connectTimeoutMs,
                                         int communicationTimeoutMs)
    : tcp_(std::move(tcp)), connectTimeoutMs_(connectTimeoutMs), communicationTimeoutMs_(communicationTimeoutMs) {}

TcpTransportChannel::~TcpTransportChannel() { Close(); }

size_t TcpTransportChannel::Read(void* buffer, size_t max) {
  if (silent_) throw *silent_;
  const bool first = firstRead_;
  firstRead_ = false;
  const int guard = first ? connectTimeoutMs_ : communicationTimeoutMs_;
  if (guard > 0) return GuardedRead(buffer, max, guard, first);
  return LimitedRead(buffer, max);
}

size_t TcpTransportChannel::GuardedRead(void* buffer, size_t max, int guardMs, bool first) {
  const char* message = first ? "Connection timeout error" : "Communication timeout error";
  bool timedOut = false;
  size_t n = 0;
  try {
    n = tcp_->ReadSome(buffer, max, guardMs, &timedOut);
  } catch (const std::exception&) {
    throw RemoteError(remote_code::kTimeout, message);
  }
  if (timedOut) throw RemoteError(remote_code::kTimeout, message);
  return n;
}

size_t TcpTransportChannel::LimitedRead(void* buffer, size_t max) {
  const bool connectPhase = limits_.connectDeadlineMs > 0;
  if (!connectPhase && limits_.idleMs <= 0) return tcp_->ReadSome(buffer, max);
  // The connect deadline is one absolute monotonic time shared by every read of that phase, while
  // the idle limit restarts with each call; e.g. idleMs 200 called at time 1000 gives until 1200.
  const int64_t until = connectPhase ? limits_.connectDeadlineMs : platform::MonotonicMs() + limits_.idleMs;
  for (;;) {
    // A read waits at least a millisecond, so a passed deadline still takes what has arrived.
    const int64_t left = std::max<int64_t>(until - platform::MonotonicMs(), 1);
    bool timedOut = false;
    const size_t n = tcp_->ReadSome(buffer, max, static_cast<int>(std::min<int64_t>(left, INT_MAX)), &timedOut);
    if (!timedOut) return n;
    // A timed-out ReadSome is retried until the clock really reaches until, so a wait that returns
    // before the deadline does not end the session.
    if (platform::MonotonicMs() >= until) break;
  }
  // Stored before the socket is closed and the throw, so this call and every later Read or Write
  // raise the same error without touching tcp_.
  silent_ = std::make_unique<PeerSilentError>(connectPhase, limits_.idleMs);
  tcp_->Close();
  throw *silent_;
}

void TcpTransportChannel::Write(const void* data, size_t size) {
  if (silent_) throw *silent_;
  tcp_->WriteAll(data, size);
}

void TcpTransportChannel::Close() {
  if (tcp_) tcp_->Close();
}

ClientGreetingChannel::ClientGreetingChannel(std::unique_ptr<Channel> inner) : inner_(std::move(inner)) {}

void ClientGreetingChannel::Greet() {
  greeted_ = true;
  inner_->Write(kGreeting, sizeof kGreeting);
  unsigned char answer[5];
  if (!ReadExactly(*inner_, answer, sizeof answer)) throw RemoteError(remote_code::kReadError, "Read error");
  // Only an exact match of the no-filters answer keeps bytes unframed on inner_; any other five
  // bytes go to ClientFilterExchange, which refuses answers it does not recognise.
  if (std::memcmp(answer, kNoFilters, sizeof answer) == 0) return;
  auto frames = std::make_unique<FrameChannel>(*inner_);
  frames->Start(ClientFilterExchange(*inner_, answer));
  // framed_ is assigned only after Start returns, so Active() never hands out a frame channel
  // whose filters were not started.
  framed_ = std::move(frames);
}

size_t ClientGreetingChannel::Read(void* buffer, size_t max) {
  if (!greeted_) Greet();
  return Active().Read(buffer, max);
}

void ClientGreetingChannel::Write(const void* data, size_t size) {
  if (!greeted_) Greet();
  Active().Write(data, size);
}

void ClientGreetingChannel::Close() { inner_->Close(); }

bool AnswerClientGreeting(Channel& channel, std::string* error) {
  return ServerFilterExchange(channel, {}, nullptr, error);
}
