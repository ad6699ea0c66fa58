#include <gtest/gtest.h>
#include <unistd.h>

#include "local/PipeUtil.h"
#include "local/ToolOutput.h"
#include "platform/Process.h"

namespace {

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
  EXPECT_EQ(local::DecodeAnsiPiece(&pending, "caf\xC3", 4, false), "caf");
  EXPECT_EQ(local::DecodeAnsiPiece(&pending, "\xA9!", 2, false), "\xC3\xA9!");
  EXPECT_EQ(local::DecodeAnsiPiece(&pending, "\xC3", 1, true), "\xC3\x83");
}

TEST(TPipe, CollectsWhatTheChildWrites) {
  TPipe pipe;
  platform::ProcessOptions options;
  options.stdOut = pipe.WriteHandle();
  std::string error;
  int code = 0;
  auto child = platform::ChildProcess::Start("\"/bin/sh\" -c \"printf 'one\\ntwo'; exit 5\"", options, &error, &code);
  pipe.CloseWriteEnd();
  ASSERT_TRUE(child) << error;
  while (!child->Wait(1000, {pipe.ReadHandle()})) pipe.PartialRead();
  EXPECT_EQ(child->ExitCode(), 5);
  EXPECT_EQ(pipe.GetList(), (std::vector<std::string>{"one", "two"}));
}

TEST(ChildProcess, InheritsOnlyItsStandardHandles) {
  int stray = dup(1);  // an inheritable handle of ours that the child must not get
  ASSERT_GE(stray, 3);
  TPipe pipe;
  platform::ProcessOptions options;
  options.stdOut = pipe.WriteHandle();
  auto child = platform::ChildProcess::Start("\"/bin/ls\" /proc/self/fd", options, nullptr, nullptr);
  pipe.CloseWriteEnd();
  ASSERT_TRUE(child);
  while (!child->Wait(1000, {pipe.ReadHandle()})) pipe.PartialRead();
  close(stray);
  // 0, 1 and 2, and the directory ls itself reads.
  EXPECT_EQ(pipe.GetList(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(ChildProcess, StartFailureNamesTheCause) {
  std::string error;
  int code = 0;
  EXPECT_FALSE(platform::ChildProcess::Start("\"/no/such/tool\" x", {}, &error, &code));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(platform::ChildProcess::Start("", {}, &error, &code));
}

}  // namespace
