/*
 * Tests of the process and text helpers the local runner builds on: splitting and joining command
 * lines by the Windows quoting rules, decoding tool output in any of several encodings, and
 * starting, feeding, draining, waiting on and killing child processes. The child tests run tools
 * made by StandInTool, whose recipe lines make them write, exit, sleep or record what they were
 * given. The parent side then checks those files and the pipe contents.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "local/PipeUtil.h"
#include "local/ToolOutput.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/ProcessList.h"
#include "tests/support/TestSupport.h"

namespace {

// Backslashes stay literal unless a quote follows. Before a quote, each pair becomes one backslash
// and an odd one escapes the quote, so three backslashes and a quote give one backslash and a
// literal quote. Inside quotes a doubled quote gives one quote. The program name ends at its
// closing quote with no escapes, and blank input gives no arguments.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V args;
  } cases[] = {
      {"\"C:\\sdk dir\\aapt.exe\" package -f", {"C:\\sdk dir\\aapt.exe", "package", "-f"}},
      {"\"/t/tool\" -p \"a b\"  c\t d", {"/t/tool", "-p", "a b", "c", "d"}},
      {"\"/t/tool\" \"\" x", {"/t/tool", "", "x"}},
      {"\"/t/tool\" a\\\\b a\\\"b a\\\\\\\"b a\\\\\"b c\"", {"/t/tool", "a\\\\b", "a\"b", "a\\\"b", "a\\b c"}},
      {"\"/t/tool\" \"say \"\"hi\"\"\"", {"/t/tool", "say \"hi\""}},
      {"\"/t/tool\" \"C:\\dir\\\\\" next", {"/t/tool", "C:\\dir\\", "next"}},
      {"\"/t/dir\\\" x", {"/t/dir\\", "x"}},  // no escapes in the program name
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(JoinCommandLine, SplitsBackIntoTheSameArguments) {
  const std::vector<std::string> args = {"plain", "", "two words", "tab\there", "say \"hi\"", "C:\\dir\\",
                                         "a\\\\b", "a\\\"b", "\\\"", "trailing\\\\"};
  std::vector<std::string> expected = {"/t dir/tool"};
  expected.insert(expected.end(), args.begin(), args.end());
  // Joining then splitting must give back the program and every argument, including empty ones,
  // tabs, quotes and trailing backslashes, which must be doubled before a closing quote.
  EXPECT_EQ(platform::SplitCommandLine(platform::JoinCommandLine("/t dir/tool", args)), expected);
  // The program is always quoted; a plain argument stays bare and one with a space is quoted.
  EXPECT_EQ(platform::JoinCommandLine("/t/tool", {"a", "b c"}), "\"/t/tool\" a \"b c\"");
}

TEST(ToolOutput, DecodesAnyBytes) {
  EXPECT_EQ(local::DecodeText("caf\xC3\xA9"), "caf\xC3\xA9");              // UTF-8 as is
  EXPECT_EQ(local::DecodeText("caf\xE9"), "caf\xC3\xA9");                  // ANSI
  EXPECT_EQ(local::DecodeText("\xEF\xBB\xBFx"), "x");                      // UTF-8 mark
  EXPECT_EQ(local::DecodeText(std::string("\xFF\xFEh\0i\0", 6)), "hi");    // UTF-16 LE
  EXPECT_EQ(local::DecodeText(std::string("\xFE\xFF\0h\0i", 6)), "hi");    // UTF-16 BE
  EXPECT_EQ(local::TextToLines("a\r\nb\rc\n\nd"), (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_TRUE(local::TextToLines("").empty());
  // A UTF-8 sequence split between two reads stays whole.
  std::string pending;
  // A piece that ends in the lead byte of a UTF-8 sequence returns only the whole characters and
  // keeps the lead byte in pending.
  EXPECT_EQ(local::DecodeAnsiPiece(&pending, "caf\xC3", 4, false), "caf");
  // The next piece completes the held sequence, which is put back in front of it.
  EXPECT_EQ(local::DecodeAnsiPiece(&pending, "\xA9!", 2, false), "\xC3\xA9!");
  // With the last argument true nothing more is coming, so a lone lead byte is decoded as an ANSI
  // character instead of being held.
  EXPECT_EQ(local::DecodeAnsiPiece(&pending, "\xC3", 1, true), "\xC3\x83");
}

TEST(TPipe, CollectsWhatTheChildWrites) {
  testsupport::TempDir dir;
  const std::string tool =
      testsupport::StandInTool(dir.Sub(std::string("two-lines") + testsupport::kExeSuffix), {"out one\\ntwo", "exit 5"});
  TPipe pipe;
  platform::ProcessOptions options;
  options.stdOut = pipe.WriteHandle();
  std::string error;
  int code = 0;
  auto child = platform::ChildProcess::Start(platform::JoinCommandLine(tool, {}), options, &error, &code);
  // The parent closes its copy of the write end right after starting, so reading sees end of input
  // once the child exits.
  pipe.CloseWriteEnd();
  ASSERT_TRUE(child) << error;
  while (!child->Wait(1000, {pipe.ReadHandle()})) pipe.PartialRead();
  EXPECT_EQ(child->ExitCode(), 5);
  EXPECT_EQ(pipe.GetList(), (std::vector<std::string>{"one", "two"}));
}

TEST(ChildProcess, InheritsOnlyItsStandardHandles) {
  if (testsupport::kOnWindows) GTEST_SKIP() << "the child's handles are listed through Linux's /proc";
  std::FILE* stray = std::tmpfile();  // an inheritable handle of ours that the child must not get
  ASSERT_TRUE(stray);
  ASSERT_GE(fileno(stray), 3);
  TPipe pipe;
  platform::ProcessOptions options;
  options.stdOut = pipe.WriteHandle();
  // ls lists the descriptors of its own process, so its output is exactly the set the child holds.
  auto child = platform::ChildProcess::Start("\"/bin/ls\" /proc/self/fd", options, nullptr, nullptr);
  pipe.CloseWriteEnd();
  ASSERT_TRUE(child);
  while (!child->Wait(1000, {pipe.ReadHandle()})) pipe.PartialRead();
  std::fclose(stray);
  // 0, 1 and 2, and the directory ls itself reads.
  EXPECT_EQ(pipe.GetList(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(ChildProcess, GetsItsEnvironmentChangesAndStandardInput) {
  testsupport::TempDir dir;
  ASSERT_TRUE(platform::SetEnv("TD_TEST_DROPPED", "here"));
  ASSERT_TRUE(platform::SetEnv("TD_TEST_KEPT", "kept"));
  const std::string tool = testsupport::StandInTool(
      dir.Sub(std::string("reader") + testsupport::kExeSuffix),
      {"env TD_TEST_ADDED " + dir.Sub("added"), "env TD_TEST_DROPPED " + dir.Sub("dropped"),
       "env TD_TEST_KEPT " + dir.Sub("kept"), "stdin " + dir.Sub("input")});
  platform::PipeHandle readEnd = platform::kNoPipe, writeEnd = platform::kNoPipe;
  ASSERT_TRUE(platform::CreatePipe(&readEnd, &writeEnd, nullptr));
  platform::ProcessOptions options;
  options.stdIn = readEnd;
  // An empty value in the environment changes clears that variable for the child; TD_TEST_KEPT is
  // not named there and comes through from the parent.
  options.environment = {{"TD_TEST_ADDED", "new value"}, {"TD_TEST_DROPPED", ""}};
  std::string error;
  auto child = platform::ChildProcess::Start(platform::JoinCommandLine(tool, {}), options, &error, nullptr);
  // Closes the parent's read end, leaving the child with the only one.
  platform::ClosePipe(readEnd);
  ASSERT_TRUE(child) << error;
  // Far more than a pipe holds: the write blocks until the child has read.
  std::string input;
  for (int i = 0; input.size() < 300000; ++i) input += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(platform::WritePipe(writeEnd, input.data(), input.size()), static_cast<int64_t>(input.size()));
  // Closing the write end gives the child end of input, which lets it finish reading and exit.
  platform::ClosePipe(writeEnd);
  ASSERT_TRUE(child->Wait(60000));
  // Removes the variables set in this process before the checks run.
  platform::UnsetEnv("TD_TEST_DROPPED");
  platform::UnsetEnv("TD_TEST_KEPT");
  EXPECT_EQ(child->ExitCode(), 0);
  EXPECT_EQ(testsupport::ReadFile(dir.Sub("added")), "new value");
  EXPECT_EQ(testsupport::ReadFile(dir.Sub("dropped")), "");
  EXPECT_EQ(testsupport::ReadFile(dir.Sub("kept")), "kept");
  EXPECT_EQ(testsupport::ReadFile(dir.Sub("input")), input);
  // An unset variable reads back as an empty string.
  EXPECT_EQ(platform::GetEnv("TD_TEST_KEPT"), "");
}

TEST(KillProcess, EndsAProcessByItsIdAndNamesAMissingOne) {
  testsupport::TempDir dir;
  const std::string tool =
      testsupport::StandInTool(dir.Sub(std::string("sleeper") + testsupport::kExeSuffix), {"sleep 60000"});
  std::string error;
  auto child = platform::ChildProcess::Start(platform::JoinCommandLine(tool, {}), {}, &error, nullptr);
  ASSERT_TRUE(child) << error;
  // The child is killed within its sixty-second sleep, so Wait returns soon and the exit code is
  // not 0.
  EXPECT_TRUE(platform::KillProcess(child->Id(), &error)) << error;
  EXPECT_TRUE(child->Wait(60000));  // ended long before its minute is up
  EXPECT_NE(child->ExitCode(), 0);
  error.clear();
  // Id 0 gives a failed kill, and the failure comes with a text.
  EXPECT_FALSE(platform::KillProcess(0, &error));
  EXPECT_FALSE(error.empty());
}

TEST(WritePipe, FailsWithoutAReaderInsteadOfEndingTheProgram) {
  platform::PipeHandle readEnd = platform::kNoPipe, writeEnd = platform::kNoPipe;
  ASSERT_TRUE(platform::CreatePipe(&readEnd, &writeEnd, nullptr));
  platform::ClosePipe(readEnd);
  // -1 is the failure value; reaching the next line at all shows that the closed reader did not
  // end the program.
  EXPECT_EQ(platform::WritePipe(writeEnd, "x", 1), -1);
  platform::ClosePipe(writeEnd);
}

TEST(ChildProcess, StartFailureNamesTheCause) {
  std::string error;
  int code = 0;
  EXPECT_FALSE(platform::ChildProcess::Start("\"/no/such/tool\" x", {}, &error, &code));
  // The text is the system's description of the returned code, so the two agree; on POSIX a
  // missing program gives the text for a missing file.
  EXPECT_EQ(error, platform::SystemErrorText(code));
  if (!testsupport::kOnWindows) {
    EXPECT_EQ(error, "No such file or directory");
  }
  // An empty command line fails as well.
  EXPECT_FALSE(platform::ChildProcess::Start("", {}, &error, &code));
}

}  // namespace
