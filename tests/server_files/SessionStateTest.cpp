// The file methods' per-connection state over 127.0.0.1: two sessions at
// once each keep their own platform (the time stamps they are told follow
// it), and a session's state goes with its connection.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Stream.h"
#include "platform/Clock.h"
#include "proxy/RAClientProxy.h"
#include "server/ConnectionMethods.h"
#include "server/FileMethodsRegistration.h"
#include "server/SessionState.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

namespace {

class SessionStates : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = std::make_shared<srv::TServerSettings>();
    settings->ScratchDir = scratch.path();
    settings->Platforms = {"Linux64", "Win64"};
    srv::InstallSessionState(table, settings);
    auto install = table.onSessionStart;
    table.onSessionStart = [this, install](SessionContext& context) {
      install(context);
      std::lock_guard<std::mutex> lock(mutex);
      states.push_back(std::any_cast<std::shared_ptr<srv::TSessionState>>(context.user));
    };
    srv::RegisterConnectionMethods(table);
    srv::RegisterFileMethods(table);
    server = std::make_unique<testsupport::LoopbackServer>(table);
  }

  struct Client {
    std::string written;
    std::unique_ptr<RemoteConnection> connection;
    std::unique_ptr<TServerMethodsClient> proxy;
  };
  // A client that told the server its platform.
  std::unique_ptr<Client> NewClient(const std::string& platform) {
    auto c = std::make_unique<Client>();
    c->connection = server->Connect(&c->written);
    c->proxy = std::make_unique<TServerMethodsClient>(c->connection.get(), false);
    std::string served, dir;
    int32_t major = 0, minor = 0;
    EXPECT_TRUE(c->proxy->VerifyPlatform(platform, served, major, minor, dir));
    return c;
  }
  // The sessions whose state is still kept.
  size_t Live() {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& state : states) n += state.expired() ? 0 : 1;
    return n;
  }
  // The time of day FileExistsEx reports to c for name.
  int32_t TimeSeenBy(Client& c, const std::string& name) {
    int32_t date = 0, time = 0;
    int64_t size = 0;
    EXPECT_TRUE(c.proxy->FileExistsEx("", name, date, time, size, 0));
    return time;
  }

  testsupport::TempDir scratch;
  MethodTable table;
  std::mutex mutex;
  std::vector<std::weak_ptr<srv::TSessionState>> states;
  std::unique_ptr<testsupport::LoopbackServer> server;
};

TEST_F(SessionStates, TwoAtOnceKeepTheirOwnAndAnEndedOneIsFreed) {
  auto windowsClient = NewClient("Win64");
  auto linuxClient = NewClient("Linux64");
  EXPECT_EQ(Live(), 2u);

  // 12:00:00.700 kept to the millisecond for Win64, in whole seconds for Linux64.
  TMemoryStream data("abc");
  ASSERT_TRUE(windowsClient->proxy->PutFile("", "shared.txt", 739000, 43200700, 3, &data, 0));
  EXPECT_EQ(TimeSeenBy(*windowsClient, "shared.txt"), 43200700);
  EXPECT_EQ(TimeSeenBy(*linuxClient, "shared.txt"), 43200000);
  EXPECT_EQ(TimeSeenBy(*windowsClient, "shared.txt"), 43200700);

  // The Windows client goes; its session's state goes with it.
  windowsClient.reset();
  for (int i = 0; i < 200 && Live() > 1; ++i) platform::SleepMs(25);
  EXPECT_EQ(Live(), 1u);

  // The server goes on serving the other and a new one.
  auto next = NewClient("Win64");
  EXPECT_EQ(Live(), 2u);
  EXPECT_EQ(TimeSeenBy(*next, "shared.txt"), 43200700);
  EXPECT_EQ(TimeSeenBy(*linuxClient, "shared.txt"), 43200000);
}

}  // namespace
