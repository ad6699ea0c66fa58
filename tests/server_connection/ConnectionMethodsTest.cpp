// tdserver's connection methods through the real proxy on loopback: the
// challenge check of SetAddress, VerifyPlatform, GetLastError, SDK path,
// directory and environment queries, and that each connection keeps its own
// state.
#include <gtest/gtest.h>

#include "client/RAAuthCallback.h"
#include "common/Errors.h"
#include "platform/FileSystem.h"
#include "credentials/RACredentials.h"
#include "proxy/RAClientProxy.h"
#include "server/ConnectionMethods.h"
#include "server/SessionState.h"
#include "tests/proxy/LoopbackFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using json = nlohmann::json;

// One loopback server per test. `NewClient` opens a separate connection each time, each with its
// own proxy and `written` buffer, so tests can compare state across connections.
class ConnectionMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_shared<srv::TServerSettings>();
    settings->ScratchDir = scratch.path();
    settings->Platforms = {"Linux64", "OSX32"};
    srv::InstallSessionState(table, settings);
    srv::RegisterConnectionMethods(table);
    server = std::make_unique<testsupport::LoopbackServer>(table);
  }

  // The connection is given the address of `written`, so `Client` lives on the heap behind a
  // `unique_ptr` to keep that address fixed.
  struct Client {
    std::string written;
    std::unique_ptr<RemoteConnection> connection;
    // `proxy` holds a raw pointer to `connection`. Being declared later, it is destroyed first.
    std::unique_ptr<TServerMethodsClient> proxy;
  };
  std::unique_ptr<Client> NewClient() {
    auto c = std::make_unique<Client>();
    c->connection = server->Connect(&c->written);
    c->proxy = std::make_unique<TServerMethodsClient>(c->connection.get(), false);
    return c;
  }

  testsupport::TempDir scratch;
  std::shared_ptr<srv::TServerSettings> settings;
  MethodTable table;
  std::unique_ptr<testsupport::LoopbackServer> server;
};

// Answers every challenge with a fixed text.
class WrongAnswer : public RemoteCallback {
 public:
  json Execute(const json&) override { return "0123456789ABCDEF0123456789ABCDEF"; }
};

// Answers the first challenge correctly, then the later one for another address.
class WrongAddress : public RemoteCallback {
 public:
  explicit WrongAddress(std::string name) : name_(std::move(name)) {}
  // The first challenge gets `FirstAuthAnswer` for the name. Every later challenge gets
  // `LaterAuthAnswer` for the same name but the address "elsewhere", so only the first answer
  // matches.
  json Execute(const json& challenge) override {
    if (first_) {
      first_ = false;
      return FirstAuthAnswer(challenge.get<std::string>(), name_);
    }
    return LaterAuthAnswer(challenge.get<std::string>(), name_, "elsewhere");
  }

 private:
  std::string name_;
  bool first_ = true;
};

// The first connection authenticates properly. Each refusal case then uses a fresh connection with
// the same name. Only an exception whose text contains "Authentication failed" counts as a
// refusal, and a call that returns is recorded as a failure.
TEST_F(ConnectionMethodsTest, SetAddressAcceptsTheClientsAnswersOnly) {
  auto c = NewClient();
  c->proxy->SetName("bob-mac1");
  EXPECT_NO_THROW(c->proxy->SetAddress("host [10.0.0.1]",
                                       std::make_shared<TAuthenticationCallBack>("bob-mac1", "host [10.0.0.1]")));

  struct Case {
    const char* what;
    RemoteCallbackRef callback;
  } cases[] = {
      {"a wrong answer", std::make_shared<WrongAnswer>()},
      {"an answer for another name", std::make_shared<TAuthenticationCallBack>("eve-mac1", "host [10.0.0.1]")},
      {"an answer for another address", std::make_shared<WrongAddress>("bob-mac1")},
      {"no callback", nullptr},
  };
  for (const Case& k : cases) {
    // A new connection per case keeps one failed attempt from affecting the next.
    auto other = NewClient();
    other->proxy->SetName("bob-mac1");
    try {
      other->proxy->SetAddress("host [10.0.0.1]", k.callback);
      ADD_FAILURE() << k.what << " was accepted";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("Authentication failed"), std::string::npos) << k.what << ": " << e.what();
    }
  }
}

TEST_F(ConnectionMethodsTest, VerifyPlatformReportsVersionScratchAndRefusal) {
  // Minor 140 is set before the call, so the reported version shows the current settings: 101.140.
  settings->MinorVersion = 140;
  auto c = NewClient();
  std::string platform, dir;
  int32_t major = 0, minor = 0;
  EXPECT_TRUE(c->proxy->VerifyPlatform("OSX32", platform, major, minor, dir));
  EXPECT_EQ(platform, "OSX32");
  EXPECT_EQ(major, 101);
  EXPECT_EQ(minor, 140);
  EXPECT_EQ(dir, scratch.path());

  // On a mismatch, `platform` receives the server's platforms joined by commas. `GetLastError`
  // then gives code 13 and a text naming the requested platform.
  EXPECT_FALSE(c->proxy->VerifyPlatform("Win64", platform, major, minor, dir));
  EXPECT_EQ(platform, "Linux64,OSX32");
  int32_t code = 0;
  EXPECT_NE(c->proxy->GetLastError(code).find("Win64"), std::string::npos);
  EXPECT_EQ(code, 13);
  // Exact, case-sensitive names.
  EXPECT_FALSE(c->proxy->VerifyPlatform("linux64", platform, major, minor, dir));
}

TEST_F(ConnectionMethodsTest, SdkPathAndDirectoriesResolveBelowTheScratchDirectory) {
  ASSERT_TRUE(platform::CreateDirs(scratch.Sub("sdk/usr"), nullptr));
  auto c = NewClient();
  // A relative SDK path resolves below the scratch directory, and an empty path is accepted. A
  // missing directory fails with code 5 and its name in the text.
  EXPECT_TRUE(c->proxy->SetSDKPath("sdk"));
  EXPECT_TRUE(c->proxy->SetSDKPath(""));
  EXPECT_FALSE(c->proxy->SetSDKPath("nosdk"));
  int32_t code = 0;
  EXPECT_EQ(c->proxy->GetLastError(code), "Directory does not exist: nosdk");
  EXPECT_EQ(code, 5);

  // `DirExists` takes backslash paths relative to scratch or absolute paths inside it. An empty
  // path and a path that climbs out with `..` both give false.
  EXPECT_TRUE(c->proxy->DirExists("sdk\\usr"));
  EXPECT_TRUE(c->proxy->DirExists(scratch.path() + "/sdk"));
  EXPECT_FALSE(c->proxy->DirExists("sdk\\none"));
  EXPECT_FALSE(c->proxy->DirExists(""));
  EXPECT_FALSE(c->proxy->DirExists("..\\..\\etc"));
  EXPECT_NO_THROW(c->proxy->SetSupportSymLink(false));
  EXPECT_FALSE(c->proxy->GetDebugWithPort());
}

TEST_F(ConnectionMethodsTest, EnvironmentIsPerConnection) {
  auto a = NewClient();
  auto b = NewClient();
  // A variable set on connection `a` is not visible on connection `b`.
  EXPECT_TRUE(a->proxy->SetEnvEx("TD_TEST_VAR", "one"));
  EXPECT_EQ(a->proxy->GetEnv("TD_TEST_VAR"), "one");
  EXPECT_EQ(b->proxy->GetEnv("TD_TEST_VAR"), "");
  EXPECT_TRUE(a->proxy->SetEnvEx("HOME", "/elsewhere"));

  json all = a->proxy->GetEnvEx();
  ASSERT_TRUE(all.is_array());
  // `GetEnvEx` returns one flat array of name, value, name, value, so its size must be even.
  ASSERT_EQ(all.size() % 2, 0u);
  std::map<std::string, std::string> env;  // later pairs replace earlier ones
  // For example, ["HOME","/x","HOME","/y"] becomes {HOME: "/y"}: a name given twice keeps its
  // later value.
  for (size_t i = 0; i < all.size(); i += 2) env[all[i].get<std::string>()] = all[i + 1].get<std::string>();
  EXPECT_EQ(env["TD_TEST_VAR"], "one");
  EXPECT_EQ(env["HOME"], "/elsewhere");

  // An empty name and a name containing '=' are both refused, and the error text names the bad
  // name.
  EXPECT_FALSE(a->proxy->SetEnvEx("", "x"));
  EXPECT_FALSE(a->proxy->SetEnvEx("A=B", "x"));
  int32_t code = 0;
  EXPECT_NE(a->proxy->GetLastError(code).find("A=B"), std::string::npos);
}

// `~` expands to the session's `HOME`, `$VAR` and `${VAR}` expand from the session environment,
// and backslashes become slashes. A relative path is prefixed with the scratch directory.
TEST_F(ConnectionMethodsTest, ExpandPathExpandsHomeAndVariables) {
  auto c = NewClient();
  ASSERT_TRUE(c->proxy->SetEnvEx("HOME", "/home/builder"));
  ASSERT_TRUE(c->proxy->SetEnvEx("SDKS", "/opt/sdks"));
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"~/x", "/home/builder/x"},
      {"$SDKS/a", "/opt/sdks/a"},
      {"${SDKS}\\b", "/opt/sdks/b"},
      {"rel\\dir", scratch.path() + "/rel/dir"},
  };
  for (const Case& k : cases) {
    std::string out;
    EXPECT_TRUE(c->proxy->ExpandPath(k.in, out)) << k.in;
    EXPECT_EQ(out, k.out) << k.in;
  }
  std::string out = "stale";
  // Empty input returns false and also clears the output, so "stale" becomes "".
  EXPECT_FALSE(c->proxy->ExpandPath("", out));
  EXPECT_EQ(out, "");
}

}  // namespace
