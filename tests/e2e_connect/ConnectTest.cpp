// tdclient against tdserver on 127.0.0.1: a profile that connects, and each
// way a connection is refused (password, platform, version, a server that
// drops the session, nobody listening), with the lines and exit codes the
// user sees. Each test runs in its own home folder.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Lines;
using testsupport::RunResult;
using testsupport::ServerProcess;

const std::string kBanner = "Tandem Client  Version 10.1.1.33";
const std::string kMismatch = "Connection refused. Tandem Server version mismatch - expecting version '10.1.1.33'";

class ConnectTest : public ::testing::Test {
 protected:
  std::unique_ptr<ServerProcess> StartServer(std::vector<std::string> args) {
    args.insert(args.end(), {"--root", root_.path()});
    auto server = std::make_unique<ServerProcess>(args);
    EXPECT_TRUE(server->ok()) << server->startupOutput();
    return server;
  }

  RunResult Client(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv = {}) {
    testsupport::RunOptions options;
    options.env = {{"HOME", home_.path()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", ""},
                   {"QWSAppDataBaseDir", ""}, {"QWSPROFILESDIR", ""}, {"QWS", ""}, {"USERNAME", "tester"}};
    for (const auto& [name, value] : extraEnv) options.env[name] = value;
    options.cwd = home_.path();
    return testsupport::Run(TD_CLIENT_EXE, args, options);
  }

  // Saves profile name for 127.0.0.1:port with the platform and password.
  void MakeProfile(const std::string& name, int port, const std::string& platform, const std::string& password) {
    RunResult r = Client({"-l", "-h127.0.0.1", "-p" + std::to_string(port), "-m" + platform, "-pw" + password, name});
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  std::string ConnectingLine(int port) const {
    return "Connecting to 127.0.0.1 on port " + std::to_string(port) + "... ";
  }

  testsupport::TempDir home_;
  testsupport::TempDir root_;
};

TEST_F(ConnectTest, ProfileWithoutPathsConnectsAndSucceeds) {
  auto server = StartServer({"--password", "secret", "--platform", "Linux64"});
  MakeProfile("mac1", server->port(), "Linux64", "secret");
  RunResult r = Client({"mac1"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{kBanner, "", ConnectingLine(server->port())}));
}

TEST_F(ConnectTest, ServerWithoutPasswordTakesAnyAndServesTheHostPlatform) {
  auto server = StartServer({});
  MakeProfile("linux", server->port(), "Linux64", "whatever");
  RunResult r = Client({"linux"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(ConnectTest, WrongPasswordIsRefusedAtOnceWithoutRetry) {
  auto server = StartServer({"--password", "secret", "--platform", "Linux64"});
  MakeProfile("mac1", server->port(), "Linux64", "wrong");
  auto start = std::chrono::steady_clock::now();
  RunResult r = Client({"-t5", "-v", "mac1"});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              kBanner, "", ConnectingLine(server->port()),
                              "Error: E0003 TRMXError: Authentication failed: the password is not valid"}));
  EXPECT_LT(elapsed, std::chrono::seconds(3));  // -t5 does not retry a refused session
}

TEST_F(ConnectTest, PlatformTheServerDoesNotServe) {
  auto server = StartServer({"--platform", "Linux64"});
  MakeProfile("mac1", server->port(), "OSX32", "");
  RunResult r = Client({"mac1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out).back(),
            "Error: E0013 Connection refused. Profile platform (OSX32) does not match remote/host machine "
            "platform (Linux64)");
}

// A server reporting another version: Win64 gets the short refusal, OSX32
// the refusal and the attempt to copy a new installer package from the IDE's
// folder (QWS) to the server. In the expected lines "{root}" stands for the
// server's root and "{ide}" for the IDE's folder.
TEST_F(ConnectTest, VersionMismatch) {
  enum class Ide { None, WithPackage, WithoutPackage };
  struct Case {
    const char* platform;
    const char* version;
    Ide ide;
    int exitCode;
    std::vector<std::string> lines;  // after the banner, the empty line and the connecting line
  } cases[] = {
      {"Win64", "101.132", Ide::None, 1, {"Error: E0014 " + kMismatch}},
      {"Win64", "100.500", Ide::None, 1, {"Error: E0014 " + kMismatch}},
      {"Win64", "102.0", Ide::None, 1, {"Error: E0014 " + kMismatch}},
      {"Win64", "101.200", Ide::None, 0, {}},  // a newer minor version is accepted
      {"OSX32", "100.0", Ide::None, 1,
       {"Error: E0014 " + kMismatch + ".",
        "Error: E0014 An error occurred while copying a new Tandem Server installer package to directory '{root}' "
        "on host machine '127.0.0.1' - ''"}},
      {"OSX32", "101.100", Ide::WithoutPackage, 1,
       {"Error: E0004 " + kMismatch + ".",
        "Error: E0004 An error occurred while copying a new Tandem Server installer package to directory '{root}' "
        "on host machine '127.0.0.1' - 'File does not exist: {ide}/TDServer/TDServer19.0.pkg'"}},
      {"OSX32", "101.100", Ide::WithPackage, 1,
       {"Error: E0014 " + kMismatch + ".",
        "Error: E0014 A new Tandem Server installer package has been copied to directory '{root}' on host machine "
        "'127.0.0.1'. Please reinstall and restart the Tandem Server to resolve this problem."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + " against " + c.version);
    auto server = StartServer({"--platform", c.platform, "--report-version", c.version});
    MakeProfile("p", server->port(), c.platform, "");
    testsupport::TempDir ide;
    if (c.ide == Ide::WithPackage) {
      ASSERT_TRUE(platform::CreateDirs(ide.Sub("TDServer"), nullptr));
      testsupport::WriteFile(ide.Sub("TDServer/TDServer19.0.pkg"), "installer package");
    }
    std::map<std::string, std::string> env;
    if (c.ide != Ide::None) env["QWS"] = ide.path();
    RunResult r = Client({"p"}, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    std::vector<std::string> expected = {kBanner, "", ConnectingLine(server->port())};
    for (std::string line : c.lines) {
      line = text::ReplaceAll(line, "{root}", root_.path());
      expected.push_back(text::ReplaceAll(line, "{ide}", ide.path()));
    }
    EXPECT_EQ(Lines(r.out), expected);
    if (c.ide == Ide::WithPackage) {
      EXPECT_EQ(testsupport::ReadFile(root_.Sub("TDServer19.0.pkg")), "installer package");
    }
  }
}

TEST_F(ConnectTest, ServerThatDropsTheSessionDuringSetName) {
  auto server = StartServer({"--platform", "Linux64", "--test-close-on-setname"});
  MakeProfile("mac1", server->port(), "Linux64", "");
  RunResult r = Client({"-t3", "mac1"});
  EXPECT_EQ(r.exitCode, 1);
  // SetAddress leaves with SetName: a server that closes with it unread
  // resets the connection instead of closing it.
  const std::string last = Lines(r.out).back();
  EXPECT_TRUE(last == "Error: E0003 Connection Closed Gracefully." || last == "Error: E0003 Connection reset by peer")
      << last;
}

TEST_F(ConnectTest, ClosedPortRetriesUntilTheTimeOut) {
  // A port bound but not listening: connections are refused, and no other
  // test's server can take it while this one runs.
  asio::io_context io;
  asio::ip::tcp::acceptor bound(io);
  bound.open(asio::ip::tcp::v4());
  bound.bind({asio::ip::make_address("127.0.0.1"), 0});
  int port = bound.local_endpoint().port();
  MakeProfile("mac1", port, "Linux64", "");
  auto start = std::chrono::steady_clock::now();
  RunResult r = Client({"-t3", "-v", "mac1"});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(testsupport::Lines(r.out).size() >= 2, true);
  size_t first = r.out.find("Retry... ");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Retry... ", first + 1), std::string::npos) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Error: E0003 Connection to '127.0.0.1' on port " + std::to_string(port) +
                                         " failed");
  EXPECT_EQ(lines.back(), "Error: E0003 Please make sure that 'Tandem Server' is running on the host machine and "
                          "is configured to use port " + std::to_string(port));
  EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3900));

  // Without a time-out the first refusal is final.
  start = std::chrono::steady_clock::now();
  r = Client({"-v", "mac1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.find("Retry... "), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
