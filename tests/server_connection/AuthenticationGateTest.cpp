// Until SetAddress has succeeded, a connection gets SetName and SetAddress
// only: a client that failed the challenge, or never answered it, runs nothing.
#include <gtest/gtest.h>

#include "client/RAAuthCallback.h"
#include "common/Errors.h"
#include "proxy/RAClientProxy.h"
#include "server/ConnectionMethods.h"
#include "server/SessionState.h"
#include "tests/proxy/LoopbackFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using json = nlohmann::json;

class WrongAnswer : public RemoteCallback {
 public:
  json Execute(const json&) override { return "0123456789ABCDEF0123456789ABCDEF"; }
};

class AuthenticationGate : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = std::make_shared<srv::TServerSettings>();
    settings->ScratchDir = scratch.path();
    settings->Platforms = {"Linux64"};
    srv::InstallSessionState(table, settings);
    srv::InstallAuthenticationGate(table);
    srv::RegisterConnectionMethods(table);
    server = std::make_unique<testsupport::LoopbackServer>(table);
    connection = server->Connect(&written);
    proxy = std::make_unique<TServerMethodsClient>(connection.get(), false);
  }
  // True when DirExists ran (its answer does not matter), false when refused.
  bool DirExistsRuns() {
    try {
      proxy->DirExists(scratch.path());
      return true;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("Authentication required"), std::string::npos) << e.what();
      return false;
    }
  }

  testsupport::TempDir scratch;
  MethodTable table;
  std::unique_ptr<testsupport::LoopbackServer> server;
  std::string written;
  std::unique_ptr<RemoteConnection> connection;
  std::unique_ptr<TServerMethodsClient> proxy;
};

TEST_F(AuthenticationGate, NothingRunsBeforeSetAddressSucceeds) {
  EXPECT_FALSE(DirExistsRuns());  // straight after connect
  proxy->SetName("bob");
  EXPECT_FALSE(DirExistsRuns());  // SetName alone proves nothing
  EXPECT_ANY_THROW(proxy->SetAddress("host [10.0.0.1]", std::make_shared<WrongAnswer>()));
  EXPECT_FALSE(DirExistsRuns());  // a failed challenge
  EXPECT_ANY_THROW(proxy->SetAddress("host [10.0.0.1]", nullptr));
  EXPECT_FALSE(DirExistsRuns());  // no answer at all
  EXPECT_NO_THROW(proxy->SetAddress("host [10.0.0.1]", std::make_shared<TAuthenticationCallBack>("bob", "host [10.0.0.1]")));
  EXPECT_TRUE(DirExistsRuns());
  // A later failed challenge closes the gate again.
  EXPECT_ANY_THROW(proxy->SetAddress("host [10.0.0.1]", std::make_shared<WrongAnswer>()));
  EXPECT_FALSE(DirExistsRuns());
}

}  // namespace
