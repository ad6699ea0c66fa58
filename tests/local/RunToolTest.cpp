#include <gtest/gtest.h>

#include <chrono>

#include "local/RALocalProxy.h"
#include "platform/FileSystem.h"
#include "tests/local/LocalTestUtil.h"

using localtest::MakeScript;
using testsupport::TempDir;

namespace {

struct RunToolTest : ::testing::Test {
  TempDir dir;
  TLocalMethodsClient client;
  std::string Tool(const std::string& name, const std::string& body) { return MakeScript(dir.Sub(name), body); }
};

TEST_F(RunToolTest, MissingProgramFailsWithNumber4) {
  std::string tool = dir.Sub("nothing");
  EXPECT_FALSE(client.RunTool(tool, "a b", "", true, false, 0, nullptr));
  EXPECT_EQ(client.LastError(), "Could not find program, '" + tool + "'");
  EXPECT_EQ(client.LastErrNo(), 4);
}

TEST_F(RunToolTest, UnstartableProgramFailsWithNumber7) {
  std::string tool = dir.Sub("plain");
  testsupport::WriteFile(tool, "not a program");  // no execute permission
  EXPECT_FALSE(client.RunTool(tool, "", "", true, false, 0, nullptr));
  EXPECT_EQ(client.LastError(), "Unable to create process: Permission denied");
  EXPECT_EQ(client.LastErrNo(), 7);
}

TEST_F(RunToolTest, FailingToolReportsCommandLineExitCodeAndOutput) {
  struct Case {
    const char* body;
    const char* expectedOutput;
  } cases[] = {
      {"echo one; printf 'two\\r\\nthree'; exit 1", "\r\none\r\ntwo\r\nthree\r\n"},  // standard output only
      {"echo out; echo err1 >&2; echo err2 >&2; exit 1", "\r\nerr1\r\nerr2\r\n"},    // standard error wins
      {"exit 1", ""},                                                                // no output at all
  };
  for (const auto& c : cases) {
    std::string tool = Tool("fail.sh", c.body);
    EXPECT_FALSE(client.RunTool(tool, "-x \"a b\"", "", true, false, 0, nullptr));
    EXPECT_EQ(client.LastError(), "Unable to execute '\"" + tool + "\" -x \"a b\"' (Error 1)" + c.expectedOutput);
    EXPECT_EQ(client.LastErrNo(), 8);
  }
}

TEST_F(RunToolTest, ArgumentsAreSplitByTheWindowsRules) {
  std::string out = dir.Sub("args.txt");
  std::string tool = Tool("args.sh", "for a in \"$@\"; do echo \"[$a]\"; done > '" + out + "'");
  ASSERT_TRUE(client.RunTool(tool, "plain \"two words\" pass word \"\" a\\\\\\\"b", "", true, false, 0, nullptr))
      << client.LastError();
  EXPECT_EQ(testsupport::ReadFile(out), "[plain]\n[two words]\n[pass]\n[word]\n[]\n[a\\\"b]\n");
}

TEST_F(RunToolTest, WorkingDirectoryIsTheToolsFolderUnlessAnExistingOneIsGiven) {
  std::string work = dir.Sub("work");
  ASSERT_TRUE(platform::CreateDir(work, nullptr));
  std::string before = platform::GetCurrentDir();
  std::string tool = Tool("pwd.sh", "pwd -P > '" + dir.Sub("pwd.txt") + "'");
  auto pwdOf = [&](const std::string& workDir) {
    EXPECT_TRUE(client.RunTool(tool, "", workDir, true, false, 0, nullptr)) << client.LastError();
    return testsupport::Lines(testsupport::ReadFile(dir.Sub("pwd.txt"))).at(0);
  };
  char real[4096];
  ASSERT_TRUE(realpath(dir.path().c_str(), real));
  EXPECT_EQ(pwdOf(""), std::string(real));
  EXPECT_EQ(pwdOf(work), std::string(real) + "/work");
  EXPECT_EQ(pwdOf(dir.Sub("missing")), std::string(real));
  EXPECT_EQ(platform::GetCurrentDir(), before);  // restored
}

TEST_F(RunToolTest, ChattyToolDoesNotHang) {
  // 10 MiB on standard output and some on standard error, far beyond any pipe's capacity.
  std::string tool = Tool("chatty.sh", "head -c 10485760 /dev/zero | tr '\\0' 'x'; head -c 300000 /dev/zero >&2; exit $1");
  EXPECT_TRUE(client.RunTool(tool, "0", "", true, false, 0, nullptr)) << client.LastError();
  EXPECT_FALSE(client.RunTool(tool, "3", "", true, false, 0, nullptr));
  EXPECT_TRUE(client.LastError().find("(Error 3)") != std::string::npos);
  EXPECT_TRUE(client.RunTool(tool, "0", "", true, true, 0, nullptr));
  EXPECT_EQ(client.LastError().size(), 10485760u + 300000u);
}

TEST_F(RunToolTest, WaitingRunTimesOut) {
  std::string pidFile = dir.Sub("pid");
  std::string tool = Tool("sleep.sh", "echo $$ > '" + pidFile + "'; exec sleep 30");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.RunTool(tool, "", "", true, false, 1000, nullptr));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  localtest::KillRecorded(pidFile);
  EXPECT_EQ(client.LastError(), "Connection device timeout");
  EXPECT_EQ(client.LastErrNo(), 8);
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 5000);
}

TEST_F(RunToolTest, CollectingRunTimesOutAsAFailure) {
  std::string pidFile = dir.Sub("pid");
  std::string tool = Tool("sleep.sh", "echo $$ > '" + pidFile + "'; echo waiting; exec sleep 30");
  EXPECT_FALSE(client.RunTool(tool, "", "", true, true, 500, nullptr));
  localtest::KillRecorded(pidFile);
  EXPECT_EQ(client.LastError(), "waiting\n\r\nConnection device timeout");
  EXPECT_EQ(client.LastErrNo(), 8);
}

TEST_F(RunToolTest, CollectingRunWithoutWaitingEndsAtTheFirstOutput) {
  std::string pidFile = dir.Sub("pid");
  std::string tool = Tool("first.sh", "echo $$ > '" + pidFile + "'; echo ready; exec sleep 30");
  EXPECT_TRUE(client.RunTool(tool, "", "", false, true, 0, nullptr));
  localtest::KillRecorded(pidFile);
  EXPECT_EQ(client.LastError(), "ready\n");
  EXPECT_EQ(client.LastErrNo(), 8);
}

TEST_F(RunToolTest, CollectingRunKeepsAllOutputAndTheExitCode) {
  std::string tool = Tool("both.sh", "echo a; echo b >&2; printf 'caf\\303\\251'; exit $1");
  EXPECT_TRUE(client.RunTool(tool, "0", "", true, true, 0, nullptr));
  EXPECT_NE(client.LastError().find("a\n"), std::string::npos);
  EXPECT_NE(client.LastError().find("b\n"), std::string::npos);
  EXPECT_NE(client.LastError().find("caf\xC3\xA9"), std::string::npos);
  EXPECT_FALSE(client.RunTool(tool, "2", "", true, true, 0, nullptr));
  EXPECT_EQ(client.LastErrNo(), 8);
}

TEST_F(RunToolTest, CancelAnswerStopsTheRun) {
  std::string pidFile = dir.Sub("pid");
  std::string tool = Tool("sleep.sh", "echo $$ > '" + pidFile + "'; exec sleep 30");
  int asked = 0;
  auto callback = std::make_shared<localtest::RecordingCallback>([&](const nlohmann::json&) {
    return nlohmann::json(++asked < 3 ? "1" : "0");
  });
  for (bool collect : {false, true}) {
    asked = 0;
    callback->calls.clear();
    EXPECT_FALSE(client.RunTool(tool, "", "", true, collect, 1000, callback));
    localtest::KillRecorded(pidFile);
    EXPECT_EQ(client.LastError(), "Operation canceled by user");
    ASSERT_EQ(callback->calls.size(), 3u);
    EXPECT_EQ(callback->calls[0], nlohmann::json::array({2}));
  }
}

TEST_F(RunToolTest, DetachedRunReturnsAtOnce) {
  std::string marker = dir.Sub("done");
  std::string tool = Tool("detached.sh", "sleep 0.3; touch '" + marker + "'");
  EXPECT_TRUE(client.RunTool(tool, "", "", false, false, 0, nullptr));
  EXPECT_FALSE(platform::FileExists(marker));
  for (int i = 0; i < 100 && !platform::FileExists(marker); ++i) usleep(20000);
  EXPECT_TRUE(platform::FileExists(marker));
}

}  // namespace
