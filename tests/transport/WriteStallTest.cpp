// A peer that stops taking bytes ends the session like one that stops
// sending: a write that makes no progress for the idle limit raises
// PeerSilentError, closes the socket, and every later call fails at once.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/Tcp.h"
#include "transport/Channel.h"
#include "transport/RemoteError.h"

namespace {

// Accepts connections and holds them without reading a byte.
class DeafPeer {
 public:
  DeafPeer() {
    std::string error;
    EXPECT_TRUE(acceptor_.Listen("127.0.0.1", 0, &error)) << error;
    thread_ = std::thread([this] {
      acceptor_.Run([this](std::unique_ptr<platform::TcpChannel> channel) { held_.push_back(std::move(channel)); },
                    false);
    });
  }
  ~DeafPeer() {
    acceptor_.Stop();
    thread_.join();
  }
  int Port() const { return acceptor_.LocalPort(); }

 private:
  platform::TcpAcceptor acceptor_;
  std::vector<std::unique_ptr<platform::TcpChannel>> held_;
  std::thread thread_;
};

TEST(WriteStall, PeerThatTakesNothingEndsTheSession) {
  DeafPeer peer;
  auto tcp = std::make_unique<platform::TcpChannel>();
  tcp->Connect("127.0.0.1", peer.Port(), false);
  TcpTransportChannel channel(std::move(tcp), 0, 0);
  WaitLimits limits;
  limits.idleMs = 200;
  channel.SetWaitLimits(limits);

  // Far more than the socket buffers of both ends hold; bounded so that a
  // write without a limit cannot pass unnoticed by running forever.
  const std::string block(1 << 20, 'x');
  bool raised = false;
  for (int i = 0; i < 1024 && !raised; ++i) {
    try {
      channel.Write(block.data(), block.size());
    } catch (const PeerSilentError& e) {
      raised = true;
      EXPECT_EQ(std::string(e.what()), "The server took nothing for 1 seconds; the connection is closed");
    }
  }
  ASSERT_TRUE(raised) << "1 GiB written to a peer that reads nothing";
  EXPECT_THROW(channel.Write("x", 1), PeerSilentError);
  char byte;
  EXPECT_THROW(channel.Read(&byte, 1), PeerSilentError);
}

}  // namespace
