/*
 * Tests of RunTool, which starts a program with a parameter string split by the Windows rules, may
 * wait for it or collect its output into LastError, and reports failures through LastError and
 * LastErrNo. The fixture builds executables from recipes in a temporary folder. Recipes that sleep
 * also record their pid, so a test can end a process RunTool has left running. After the working
 * folder come two flags, wait and then collect, followed by a time-out in milliseconds and an
 * optional callback.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "local/RALocalProxy.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "tests/local/LocalTestUtil.h"

using testsupport::TempDir;
using Recipe = std::vector<std::string>;

namespace {

struct RunToolTest : ::testing::Test {
  TempDir dir;
  TLocalMethodsClient client;
  // Adds the system's executable suffix so the name works as a program on each platform.
  std::string Tool(const std::string& name, const Recipe& recipe) {
    return testsupport::StandInTool(dir.Sub(name + testsupport::kExeSuffix), recipe);
  }
};

TEST_F(RunToolTest, MissingProgramFailsWithNumber4) {
  std::string tool = dir.Sub("nothing");
  // A program that is not found gives error 4 and a message with the path in quotes.
  EXPECT_FALSE(client.RunTool(tool, "a b", "", true, false, 0, nullptr));
  EXPECT_EQ(client.LastError(), "Could not find program, '" + tool + "'");
  EXPECT_EQ(client.LastErrNo(), 4);
}

TEST_F(RunToolTest, UnstartableProgramFailsWithNumber7) {
  if (testsupport::kOnWindows) GTEST_SKIP() << "the execute permission is a POSIX notion";
  std::string tool = dir.Sub("plain");
  // A file without execute permission exists but cannot start, which gives error 7 with the
  // system's text.
  testsupport::WriteFile(tool, "not a program");  // no execute permission
  EXPECT_FALSE(client.RunTool(tool, "", "", true, false, 0, nullptr));
  EXPECT_EQ(client.LastError(), "Unable to create process: Permission denied");
  EXPECT_EQ(client.LastErrNo(), 7);
}

TEST_F(RunToolTest, FailingToolReportsCommandLineExitCodeAndOutput) {
  struct Case {
    Recipe recipe;
    const char* expectedOutput;
  } cases[] = {
      {{"out one\\ntwo\\r\\nthree", "exit 1"}, "\r\none\r\ntwo\r\nthree\r\n"},     // standard output only
      {{"out out\\n", "err err1\\nerr2\\n", "exit 1"}, "\r\nerr1\r\nerr2\r\n"},  // standard error wins
      {{"exit 1"}, ""},                                                         // no output at all
  };
  for (const auto& c : cases) {
    std::string tool = Tool("fail", c.recipe);
    EXPECT_FALSE(client.RunTool(tool, "-x \"a b\"", "", true, false, 0, nullptr));
    // The message quotes the command line as built, with the program in quotes and the exit code
    // in brackets; a failed run is error 8.
    EXPECT_EQ(client.LastError(), "Unable to execute '\"" + tool + "\" -x \"a b\"' (Error 1)" + c.expectedOutput);
    EXPECT_EQ(client.LastErrNo(), 8);
  }
}

TEST_F(RunToolTest, ArgumentsAreSplitByTheWindowsRules) {
  std::string out = dir.Sub("args.txt");
  std::string tool = Tool("args", {"args-bracketed " + out});
  ASSERT_TRUE(client.RunTool(tool, "plain \"two words\" pass word \"\" a\\\\\\\"b", "", true, false, 0, nullptr))
      << client.LastError();
  // pass word without quotes becomes two arguments, the empty quotes become an empty one, and
  // three backslashes before a quote give one backslash and a literal quote.
  EXPECT_EQ(testsupport::ReadFile(out), "[plain]\n[two words]\n[pass]\n[word]\n[]\n[a\\\"b]\n");
}

TEST_F(RunToolTest, WorkingDirectoryIsTheToolsFolderUnlessAnExistingOneIsGiven) {
  std::string work = dir.Sub("work");
  ASSERT_TRUE(platform::CreateDir(work, nullptr));
  std::string before = platform::GetCurrentDir();
  std::string tool = Tool("pwd", {"pwd " + dir.Sub("pwd.txt")});
  auto pwdOf = [&](const std::string& workDir) {
    EXPECT_TRUE(client.RunTool(tool, "", workDir, true, false, 0, nullptr)) << client.LastError();
    return testsupport::Lines(testsupport::ReadFile(dir.Sub("pwd.txt"))).at(0);
  };
  // pwd prints the resolved path, so the expected value is canonicalised in case the temporary
  // folder is reached through a link.
  const std::u8string canonical = std::filesystem::canonical(std::filesystem::u8path(dir.path())).u8string();
  const std::string real(canonical.begin(), canonical.end());
  EXPECT_EQ(pwdOf(""), real);
  EXPECT_EQ(pwdOf(work), testsupport::JoinPath(real, "work"));
  // A working folder that does not exist falls back to the tool's folder, as an empty one does.
  EXPECT_EQ(pwdOf(dir.Sub("missing")), real);
  EXPECT_EQ(platform::GetCurrentDir(), before);  // restored
}

TEST_F(RunToolTest, ChattyToolDoesNotHang) {
  // 10 MiB on standard output and some on standard error, far beyond any pipe's capacity.
  std::string tool = Tool("chatty", {"out-repeat 10485760 x", "err-repeat 300000 \\x00", "exit $1"});
  EXPECT_TRUE(client.RunTool(tool, "0", "", true, false, 0, nullptr)) << client.LastError();
  EXPECT_FALSE(client.RunTool(tool, "3", "", true, false, 0, nullptr));
  EXPECT_TRUE(client.LastError().find("(Error 3)") != std::string::npos);
  // Collecting keeps every byte of both streams in LastError, so its size is their total.
  EXPECT_TRUE(client.RunTool(tool, "0", "", true, true, 0, nullptr));
  EXPECT_EQ(client.LastError().size(), 10485760u + 300000u);
}

TEST_F(RunToolTest, RunsThatOutliveTheirTimeOutFail) {
  struct Case {
    const char* what;
    Recipe recipe;  // after a "pid" line
    bool collect;
    int timeoutMs;
    std::string error;
  } cases[] = {
      {"waiting", {"sleep 30000"}, false, 1000, "Connection device timeout"},
      {"collecting keeps what came before", {"out waiting\\n", "sleep 30000"}, true, 500,
       "waiting\n\r\nConnection device timeout"},
  };
  for (const Case& c : cases) {
    std::string pidFile = dir.Sub("pid");
    Recipe recipe = c.recipe;
    // The pid line comes first so the sleeper can be ended after RunTool gives up on it.
    recipe.insert(recipe.begin(), "pid " + pidFile);
    std::string tool = Tool("sleep", recipe);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.RunTool(tool, "", "", true, c.collect, c.timeoutMs, nullptr)) << c.what;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    localtest::KillRecorded(pidFile);
    EXPECT_EQ(client.LastError(), c.error) << c.what;
    EXPECT_EQ(client.LastErrNo(), 8) << c.what;
    // RunTool waits at least about the time-out, allowing 100 ms of slack, and returns long before
    // the 30-second sleep ends.
    EXPECT_GE(ms, c.timeoutMs - 100) << c.what;
    EXPECT_LT(ms, 5000) << c.what;
  }
}

TEST_F(RunToolTest, CollectingRunWithoutWaitingEndsAtTheFirstOutput) {
  std::string pidFile = dir.Sub("pid");
  std::string tool = Tool("first", {"pid " + pidFile, "out ready\\n", "sleep 30000"});
  EXPECT_TRUE(client.RunTool(tool, "", "", false, true, 0, nullptr));
  localtest::KillRecorded(pidFile);
  // RunTool returns once "ready" arrives, with that output in LastError and LastErrNo set to 8
  // even though the call succeeded.
  EXPECT_EQ(client.LastError(), "ready\n");
  EXPECT_EQ(client.LastErrNo(), 8);
}

TEST_F(RunToolTest, CollectingRunKeepsAllOutputAndTheExitCode) {
  std::string tool = Tool("both", {"out a\\n", "err b\\n", "out caf\\xc3\\xa9", "exit $1"});
  EXPECT_TRUE(client.RunTool(tool, "0", "", true, true, 0, nullptr));
  EXPECT_NE(client.LastError().find("a\n"), std::string::npos);
  EXPECT_NE(client.LastError().find("b\n"), std::string::npos);
  EXPECT_NE(client.LastError().find("caf\xC3\xA9"), std::string::npos);
  EXPECT_FALSE(client.RunTool(tool, "2", "", true, true, 0, nullptr));
  EXPECT_EQ(client.LastErrNo(), 8);
}

TEST_F(RunToolTest, CancelAnswerStopsTheRun) {
  std::string pidFile = dir.Sub("pid");
  std::string tool = Tool("sleep", {"pid " + pidFile, "sleep 30000"});
  int asked = 0;
  auto callback = std::make_shared<localtest::RecordingCallback>([&](const nlohmann::json&) {
    // Answers 1 twice and 0 on the third call.
    return nlohmann::json(++asked < 3 ? "1" : "0");
  });
  for (bool collect : {false, true}) {
    asked = 0;
    callback->calls.clear();
    EXPECT_FALSE(client.RunTool(tool, "", "", true, collect, 1000, callback));
    localtest::KillRecorded(pidFile);
    EXPECT_EQ(client.LastError(), "Operation canceled by user");
    // The third answer, 0, cancels the run, so both the waiting and the collecting run make
    // exactly three calls, and the first passes an array holding 2.
    ASSERT_EQ(callback->calls.size(), 3u);
    EXPECT_EQ(callback->calls[0], nlohmann::json::array({2}));
  }
}

TEST_F(RunToolTest, DetachedRunReturnsAtOnce) {
  std::string marker = dir.Sub("done");
  std::string tool = Tool("detached", {"sleep 300", "touch " + marker});
  // Neither waiting nor collecting: RunTool returns before the tool's 300 ms sleep ends, so the
  // marker is not there yet.
  EXPECT_TRUE(client.RunTool(tool, "", "", false, false, 0, nullptr));
  EXPECT_FALSE(platform::FileExists(marker));
  // Polls for at most 100 x 20 ms = 2 s while the detached tool finishes.
  for (int i = 0; i < 100 && !platform::FileExists(marker); ++i) platform::SleepMs(20);
  EXPECT_TRUE(platform::FileExists(marker));
}

}  // namespace
