// One tdserver serving two clients at once over 127.0.0.1, each session with
// its own state; a session that ends is reaped, so its place is taken by a
// new one while the other goes on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/RAClientBase.h"
#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

namespace {

class Sessions : public ::testing::Test {
 protected:
  // A tdserver that holds two sessions at most.
  Sessions()
      : server_({"--root", root_.path(), "--password", "secret", "--platform", "Linux64", "--max-connections", "2"}) {}

  std::unique_ptr<TRAClient> Client(const std::string& name) {
    auto client = std::make_unique<TRAClient>(name, nullptr);
    client->SetHostName("127.0.0.1");
    client->SetPort(server_.port());
    client->SetPlatform("Linux64");
    TRACredential credential;
    credential.PasswordOrPassFile = "secret";
    client->SetCredential(credential);
    return client;
  }

  testsupport::TempDir root_;
  testsupport::ServerProcess server_;
};

TEST_F(Sessions, TwoAtOnceAndAnEndedOneMakesRoom) {
  ASSERT_TRUE(server_.ok()) << server_.startupOutput();
  auto first = Client("first");
  auto second = Client("second");
  ASSERT_TRUE(first->Connect(nullptr)) << first->GetLastError();
  ASSERT_TRUE(second->Connect(nullptr)) << second->GetLastError();

  // Both are served, each with its own environment.
  ASSERT_TRUE(first->SetEnv("TD_SESSION", "first")) << first->GetLastError();
  ASSERT_TRUE(second->SetEnv("TD_SESSION", "second")) << second->GetLastError();
  EXPECT_EQ(first->GetEnv("TD_SESSION"), "first");
  EXPECT_EQ(second->GetEnv("TD_SESSION"), "second");
  EXPECT_TRUE(first->DirExists(root_.path()));
  EXPECT_TRUE(second->DirExists(root_.path()));

  // Two sessions are the most: a third is refused.
  EXPECT_FALSE(Client("third")->Connect(nullptr));

  // The first ends. Once the server has reaped it, a new session takes its
  // place (so the server counts one session less), with a state of its own.
  first->Disconnect();
  first.reset();
  std::unique_ptr<TRAClient> third;
  for (int attempt = 0; attempt < 100; ++attempt) {
    third = Client("third");
    if (third->Connect(nullptr)) break;
    third.reset();
    platform::SleepMs(50);
  }
  ASSERT_TRUE(third) << "no place for a new session after one ended";
  EXPECT_EQ(third->GetEnv("TD_SESSION"), "");
  EXPECT_TRUE(third->DirExists(root_.path()));

  // The second was served all along.
  EXPECT_EQ(second->GetEnv("TD_SESSION"), "second");
  EXPECT_TRUE(second->DirExists(root_.path()));
}

}  // namespace
