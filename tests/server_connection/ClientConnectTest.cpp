// TRAClient::Connect against tdserver's connection methods in this process:
// the dummy profile, retries through the listener, the verification steps,
// the version rule's refusals and the SDK path sent while connected.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <cstdlib>

#include "client/RAClientBase.h"
#include "server/ConnectionMethods.h"
#include "server/SessionState.h"
#include "tests/proxy/LoopbackFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Retries only while the listener says yes: `Retry` answers yes for the first `yes_` questions and
// no after that. With `yes_` = 2 the answers run yes, yes, no. `asked` counts every question, the
// refused one included.
class CountingListener : public IConnectionListener {
 public:
  explicit CountingListener(int yes) : yes_(yes) {}
  // The pre-increment counts this question before comparing. With `yes_` = 2, call 1 gives 1 <= 2
  // (true), call 2 gives 2 <= 2 (true) and call 3 gives 3 <= 2 (false).
  bool Retry() override { return ++asked <= yes_; }
  // `Abort` always answers false, so only `Retry` decides when a failing `Connect` gives up.
  bool Abort() override { return false; }
  int asked = 0;

 private:
  int yes_;
};

// A port nobody listens on: bound, never listened on, and kept bound until the
// test program ends, so no other test's server can take it.
int ClosedPort() {
  // The `io_context` and acceptor are static, so the bound socket lives until the program ends. A
  // later call finds the acceptor already open and returns the same port.
  static asio::io_context io;
  static asio::ip::tcp::acceptor bound(io);
  if (!bound.is_open()) {
    bound.open(asio::ip::tcp::v4());
    // Port 0 lets the system choose a free port. Because `listen` is never called on it, a
    // connection to it is refused.
    bound.bind({asio::ip::make_address("127.0.0.1"), 0});
  }
  return bound.local_endpoint().port();
}

// Each test gets its own scratch directory, settings and method table. The extra `SetName` entry
// records each name it receives in `names` and stores it as the session's client name.
class ClientConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_shared<srv::TServerSettings>();
    settings->ScratchDir = scratch.path();
    settings->Platforms = {"Linux64", "Win64", "OSX32"};
    srv::InstallSessionState(table, settings);
    srv::RegisterConnectionMethods(table);
    srv::RegisterCatalogueMethod(table, "SetName", [this](MethodCall& call) {
      names.push_back(call.Text(0));
      srv::SessionOf(call).ClientName = call.Text(0);
    });
  }
  std::unique_ptr<TRAClient> Client(const std::string& name, const std::string& platform = "Linux64") {
    // One server per test is made on the first `Client` call, and later clients reuse it.
    // `settings` is a shared pointer, so changes made between clients still reach that server.
    if (!server) server = std::make_unique<testsupport::LoopbackServer>(table);
    auto client = std::make_unique<TRAClient>(name, nullptr);
    client->SetHostName("127.0.0.1");
    client->SetPort(server->Port());
    client->SetPlatform(platform);
    return client;
  }

  testsupport::TempDir scratch;
  std::shared_ptr<srv::TServerSettings> settings;
  MethodTable table;
  std::vector<std::string> names;
  std::unique_ptr<testsupport::LoopbackServer> server;
};

// The dummy profile name connects without the network. The host is not a valid IPv4 address, yet
// `Connect` succeeds, and the remote sys root and debug port flag stay empty and false.
TEST(DummyProfileTest, ConnectsLocallyWithoutNetwork) {
  TRAClient client(kDummyProfileName, nullptr);
  client.SetHostName("256.256.256.256");  // never used
  EXPECT_TRUE(client.Connect(nullptr));
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(client.GetRemoteSysRoot(), "");
  EXPECT_FALSE(client.GetDebugWithPort());
  client.Disconnect();
  EXPECT_FALSE(client.IsConnected());
}

// Connecting to a bound port that is not listening fails with error number 3 and an empty text,
// whether or not a listener is given.
TEST(RefusedConnectionTest, RetriesOnlyWhileTheListenerSaysSo) {
  const int port = ClosedPort();
  // A name that differs from the dummy profile only in case is a real profile.
  TRAClient client("@VLD_@@dummy_@@@profile_name", nullptr);
  client.SetHostName("127.0.0.1");
  client.SetPort(port);
  EXPECT_FALSE(client.Connect(nullptr));
  EXPECT_EQ(client.GetLastErrNo(), 3);
  EXPECT_EQ(client.GetLastError(), "");

  auto listener = std::make_shared<CountingListener>(2);
  EXPECT_FALSE(client.Connect(listener));
  // With `CountingListener(2)`, attempts 1 and 2 fail and `Retry` says yes. Attempt 3 fails and
  // `Retry` says no, so `asked` is 3.
  EXPECT_EQ(listener->asked, 3);  // three attempts: two retries, then no
  EXPECT_EQ(client.GetLastErrNo(), 3);
  EXPECT_EQ(client.GetLastError(), "");
}

TEST_F(ClientConnectTest, ConnectsAndVerifies) {
  // `USERNAME` makes the name sent by `SetName` predictable: the test expects the user name and
  // the profile name joined by a hyphen, "bob-mac1".
  setenv("USERNAME", "bob", 1);
  auto client = Client("mac1");
  auto listener = std::make_shared<CountingListener>(5);
  ASSERT_TRUE(client->Connect(listener)) << client->GetLastError();
  // A first attempt that succeeds never asks the listener, so `asked` stays 0.
  EXPECT_EQ(listener->asked, 0);
  // While connected, the remote sys root is the server's scratch directory.
  EXPECT_EQ(client->GetRemoteSysRoot(), scratch.path());
  EXPECT_EQ(names, (std::vector<std::string>{"bob-mac1"}));

  // A second Connect starts over with a new session.
  ASSERT_TRUE(client->Connect(nullptr));
  // The second `Connect` sends `SetName` again, so two names are recorded.
  EXPECT_EQ(names.size(), 2u);

  // The SDK path goes to the server at once while connected.
  client->SetSDKPath("no/such/sdk");
  // The path is stored with backslashes, and the server's refusal is copied into the client's
  // error text with code 5.
  EXPECT_EQ(client->GetSDKPath(), "no\\such\\sdk");
  EXPECT_EQ(client->GetLastError(), "Directory does not exist: no\\such\\sdk");
  EXPECT_EQ(client->GetLastErrNo(), 5);

  client->Disconnect();
  EXPECT_FALSE(client->IsConnected());
  // `Disconnect` clears the sys root back to empty.
  EXPECT_EQ(client->GetRemoteSysRoot(), "");
}

// The cases show the version rule: major must be 101 and minor at least 133. 101.132, 100.500 and
// 102.0 are refused with code 14 and a text expecting 10.1.1.33.
TEST_F(ClientConnectTest, VersionRuleRefusals) {
  struct Case {
    int32_t major, minor;
    const char* platform;
    bool accepted;
  } cases[] = {
      {101, 133, "Win64", true},  {101, 200, "Win64", true},  {101, 132, "Win64", false},
      {100, 500, "Win64", false}, {102, 0, "Win64", false},
  };
  // Each case makes a fresh client against the same server. The version change reaches that server
  // through the shared settings.
  for (const Case& k : cases) {
    settings->MajorVersion = k.major;
    settings->MinorVersion = k.minor;
    auto client = Client("p", k.platform);
    EXPECT_EQ(client->Connect(nullptr), k.accepted) << k.major << "." << k.minor;
    if (!k.accepted) {
      EXPECT_EQ(client->GetLastErrNo(), 14);
      EXPECT_EQ(client->GetLastError(),
                "Connection refused. Tandem Server version mismatch - expecting version '10.1.1.33'");
      EXPECT_FALSE(client->IsConnected());
    }
  }
}

// A Linux64 client with minor version 100 is refused even though `QWS` points at a folder holding
// an installer package. The expected text adds a copy failure with an empty reason to the version
// refusal.
TEST_F(ClientConnectTest, Linux64MismatchNeverCopiesAPackage) {
  testsupport::TempDir ide;
  testsupport::WriteFile(ide.path() + "/TDServer19.0.pkg", "x");
  setenv("QWS", ide.path().c_str(), 1);
  settings->MinorVersion = 100;
  auto client = Client("lin", "Linux64");
  EXPECT_FALSE(client->Connect(nullptr));
  // `QWS` is removed straight after `Connect` so it does not leak into later tests in the same
  // process.
  unsetenv("QWS");
  EXPECT_EQ(client->GetLastErrNo(), 14);
  EXPECT_EQ(client->GetLastError(),
            "Connection refused. Tandem Server version mismatch - expecting version '10.1.1.33'.\r\n\r\nAn error "
            "occurred while copying a new Tandem Server installer package to directory '" +
                scratch.path() + "' on host machine '127.0.0.1' - ''");
}

TEST_F(ClientConnectTest, PlatformRefusal) {
  settings->Platforms = {"Linux64"};
  auto client = Client("m", "OSX32");
  auto listener = std::make_shared<CountingListener>(5);
  EXPECT_FALSE(client->Connect(listener));
  // A platform refusal is code 13. Because a session stood, the listener is never asked to retry.
  EXPECT_EQ(listener->asked, 0);  // a session stood: no retry
  EXPECT_EQ(client->GetLastErrNo(), 13);
  EXPECT_EQ(client->GetLastError(),
            "Connection refused. Profile platform (OSX32) does not match remote/host machine platform (Linux64)");
}

}  // namespace
