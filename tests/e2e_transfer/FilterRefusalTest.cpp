// The client against a peer (in this process, on 127.0.0.1) announcing
// transport filters it cannot set up: the connection fails with the refusal
// text and is not retried.
#include <gtest/gtest.h>

#include <thread>

#include "client/RAClientBase.h"
#include "platform/Tcp.h"
#include "tests/e2e_transfer/TransferTestSupport.h"

namespace transfertest {
namespace {

// Answers each greeting with announcement, then waits for the client to go.
class AnnouncingPeer {
 public:
  explicit AnnouncingPeer(std::string announcement) : announcement_(std::move(announcement)) {
    std::string error;
    EXPECT_TRUE(acceptor_.Listen("127.0.0.1", 0, &error)) << error;
    thread_ = std::thread([this] {
      acceptor_.Run([this](std::unique_ptr<platform::TcpChannel> channel) { Serve(*channel); }, false);
    });
  }
  // The thread only ends once Run returns, so Stop has to come before join.
  ~AnnouncingPeer() {
    acceptor_.Stop();
    thread_.join();
  }
  int Port() const { return acceptor_.LocalPort(); }

 private:
  // The loop reads exactly five greeting bytes, since ReadSome may return fewer. After the
  // announcement it keeps reading until the client goes. Any exception there, such as the client
  // closing, is swallowed so it stays on this thread.
  void Serve(platform::TcpChannel& channel) {
    try {
      char buffer[256];
      size_t got = 0;
      while (got < 5) got += channel.ReadSome(buffer + got, 5 - got);
      channel.WriteAll(announcement_.data(), announcement_.size());
      for (int i = 0; i < 100; ++i) channel.ReadSome(buffer, sizeof buffer);  // until the client closes
    } catch (const std::exception&) {
    }
  }
  std::string announcement_;
  platform::TcpAcceptor acceptor_;
  std::thread thread_;
};

// Builds one lead byte, then the description's length as four big-endian bytes, then its text; a
// 300-byte description gives length bytes 0, 0, 1, 0x2C.
std::string Announce(char first, const std::string& description) {
  std::string out(1, first);
  const auto n = static_cast<uint32_t>(description.size());
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  return out + description;
}

// Would allow two retries (asked 1 and 2 answer true, 3 answers false), so an asked count above
// zero would show a retry happened.
class Retrying : public IConnectionListener {
 public:
  bool Retry() override {
    ++asked;
    return asked < 3;
  }
  bool Abort() override { return false; }
  int asked = 0;
};

TEST(FilterRefusal, UnknownFiltersFailTheConnectionWithTheirText) {
  const struct {
    char first;
    const char* description;
    std::string error;
  } cases[] = {
      {'\x07', R"({"RSA":{"PublicKey":null},"ZLibCompression":{}})",
       "TRMXError: Communication filter RSA is not registered. Filter class needs to be registered in order to "
       "communicate with the server."},
      {'\x0D', R"({"Snappy":{}})",
       "TRMXError: Communication filter Snappy is not registered. Filter class needs to be registered in order to "
       "communicate with the server."},
      {'\x0D', R"({"PC1":{"Key":"much too long for PC1"}})",
       "TRMXError: Filter PC1 rejected setup parameter Key given value much too long for PC1. At this point the "
       "server communication is not possible due to this incompatibility."},
  };
  // Every case gets a fresh peer and client, but all of them share this one home directory.
  testsupport::TempDir home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    AnnouncingPeer peer(Announce(c.first, c.description));
    auto client = LoopbackClient("filters", peer.Port(), home.Sub("sysroot"));
    auto listener = std::make_shared<Retrying>();
    EXPECT_FALSE(client->Connect(listener));
    EXPECT_EQ(client->GetLastError(), c.error);
    // The refusal must end Connect without asking the listener to retry.
    EXPECT_EQ(listener->asked, 0);
  }
}

}  // namespace
}  // namespace transfertest
