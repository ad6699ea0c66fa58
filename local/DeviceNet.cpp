#include "local/DeviceNet.h"

#include "common/Text.h"
#include "platform/Tcp.h"

namespace local {

namespace {

constexpr size_t kMaxLine = 64 * 1024;  // a console line longer than this is cut

// Lines from a channel, each without its line break and trimmed.
class TLineReader {
 public:
  TLineReader(platform::TcpChannel& channel, int timeoutMs) : channel_(channel), timeoutMs_(timeoutMs) {}
  // False when the time limit passes or the peer closes first.
  bool ReadLine(std::string* line) {
    for (;;) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos || buffer_.size() >= kMaxLine) {
        if (end == std::string::npos) end = buffer_.size();
        *line = text::Trim(buffer_.substr(0, end));
        buffer_.erase(0, std::min(end + 1, buffer_.size()));
        return true;
      }
      char piece[4096];
      bool timedOut = false;
      size_t n = channel_.ReadSome(piece, sizeof piece, timeoutMs_, &timedOut);
      if (timedOut || n == 0) return false;
      buffer_.append(piece, n);
    }
  }

 private:
  platform::TcpChannel& channel_;
  int timeoutMs_;
  std::string buffer_;
};

}  // namespace

int GetFreePort() {
  try {
    platform::TcpAcceptor acceptor;
    std::string error;
    if (!acceptor.Listen("0.0.0.0", 0, &error)) return 0;
    return acceptor.LocalPort();
  } catch (const std::exception&) {
    return 0;
  }
}

std::string QueryEmulatorAvdName(int port, int readTimeoutMs) {
  if (port <= 0 || port > 65535) return std::string();
  try {
    platform::TcpChannel channel;
    channel.Connect("localhost", port, false);
    TLineReader reader(channel, readTimeoutMs);
    std::string line;
    while (reader.ReadLine(&line))
      if (text::SameText(line, "OK")) break;
    const std::string question = "avd name\r\n";
    channel.WriteAll(question.data(), question.size());
    if (!reader.ReadLine(&line)) return std::string();
    // "KO: ..." is the console refusing the question (one that wants a login, say).
    return text::StartsWith(line, "KO:") ? std::string() : line;
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace local
