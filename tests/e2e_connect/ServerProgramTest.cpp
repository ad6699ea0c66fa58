// tdserver as a program: its help, the refusals of its command line, a clean
// end on SIGTERM and SIGINT, and a password that never reaches its output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TestSupport.h"

// posix_spawn below passes this to the server, so it starts with the test's own environment.
extern char** environ;

namespace {

using testsupport::ReadFile;
using testsupport::RunResult;

TEST(ServerProgramTest, HelpNamesEveryOption) {
  RunResult r = testsupport::Run(TD_SERVER_EXE, {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option : {"--port", "--listen", "--root", "--platform", "--password", "--passfile",
                             "--report-version", "--help", "listening on ADDR:PORT", "SIGTERM"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// Each case must exit with 2, name its reason on stderr and never print "listening", which shows
// the server refused before it began to listen.
TEST(ServerProgramTest, RefusesBadCommandLines) {
  testsupport::TempDir root;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--listen", "0.0.0.0", "--port", "0", "--root", root.path()}, "password"},
      {{"--port", "65536"}, "invalid port"},
      {{"--report-version", "x"}, "invalid version"},
      {{"--frobnicate"}, "unknown option"},
      {{"--passfile", root.Sub("missing"), "--port", "0", "--root", root.path()}, "pass file"},
  };
  for (const Case& k : cases) {
    RunResult r = testsupport::Run(TD_SERVER_EXE, k.args);
    EXPECT_EQ(r.exitCode, 2) << k.says;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("listening"), std::string::npos);
  }
}

// A tdserver with its output going to files, so its stderr can be read.
class Server {
 public:
  // Spawns tdserver with stdout and stderr sent to files in dir, then polls the "out" file up to
  // 200 times, 50 ms apart (about 10 s), for its first complete line. port_ stays 0 if the spawn
  // fails or no line appears in time.
  Server(const std::vector<std::string>& extra, const testsupport::TempDir& dir) : dir_(dir) {
    std::vector<std::string> args = {TD_SERVER_EXE, "--port", "0", "--root", dir.Sub("root")};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, dir.Sub("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, dir.Sub("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // On failure pid_ becomes -1, so the polling loop is skipped and the destructor kills nothing.
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && pid_ > 0 && port_ == 0; ++i) {
      std::string out = ReadFile(dir.Sub("out"));
      size_t eol = out.find('\n');
      if (eol != std::string::npos) port_ = std::atoi(out.substr(out.rfind(':', eol) + 1).c_str());
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Kills and reaps a server still running; after a successful Stop, pid_ is -1 and nothing is
  // done.
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // Sends sig and returns the exit status (-1 when it did not exit by itself).
  int Stop(int sig) {
    kill(pid_, sig);
    int status = 0;
    // Waits up to 100 polls of 50 ms (about 5 s); a server ended by the signal itself, not by
    // exiting, also yields -1.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  std::string Err() const { return ReadFile(dir_.Sub("err")); }

 private:
  // Held by reference: the TempDir must outlive this Server, as the test declares dir before
  // server.
  const testsupport::TempDir& dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(ServerProgramTest, EndsCleanlyOnSignalsAndNeverPrintsThePassword) {
  // Each signal gets fresh folders and a fresh server.
  for (int sig : {SIGTERM, SIGINT}) {
    testsupport::TempDir dir, home;
    Server server({"--password", "Sesame-7781", "--platform", "Linux64"}, dir);
    ASSERT_GT(server.port(), 0) << ReadFile(dir.Sub("err"));
    testsupport::RunOptions options;
    options.env = {{"HOME", home.path()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", ""}, {"QWS", ""}};
    const std::string port = "-p" + std::to_string(server.port());
    // Both passwords, wrong and right, reach the server before it stops, and both share the prefix
    // "Sesame" that stderr must not contain.
    RunResult wrong = testsupport::Run(TD_CLIENT_EXE, {"-h127.0.0.1", port, "-mLinux64", "-pwSesame-0000", "x"},
                                       options);
    EXPECT_EQ(wrong.exitCode, 1);
    RunResult right = testsupport::Run(TD_CLIENT_EXE, {"-h127.0.0.1", port, "-mLinux64", "-pwSesame-7781", "x"},
                                       options);
    EXPECT_EQ(right.exitCode, 0) << right.out;
    // Expects the signal to end the server by exiting with code 0.
    EXPECT_EQ(server.Stop(sig), 0);
    std::string err = server.Err();
    EXPECT_EQ(err.find("Sesame"), std::string::npos) << err;
  }
}

}  // namespace
