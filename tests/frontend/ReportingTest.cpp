// Error lines, the usage screen and the console listeners.
#include <gtest/gtest.h>

#include "frontend/ClientDriver.h"
#include "frontend/ConsoleListeners.h"
#include "frontend/RunCounters.h"
#include "frontend/UsageScreen.h"
#include "platform/Clock.h"

namespace {

using Lines = std::vector<std::string>;

TEST(WriteErrorLines, OneLinePerNonEmptyLineWithTheSameNumber) {
  struct Case {
    std::string text;
    int32_t errNo;
    Lines lines;
  } cases[] = {
      {"", 3, {}},
      {"File does not exist: a.txt", 4, {"Error: E0004 File does not exist: a.txt"}},
      {"first\r\n\r\nsecond", 14, {"Error: E0014 first", "Error: E0014 second"}},
      {"a\nb\n", 2312, {"Error: E2312 a", "Error: E2312 b"}},
      {"x\ry\n", 9, {"Error: E0009 x\ry"}},
      {"big", 70000, {"Error: E70000 big"}},
      {"\n\r\n", 1, {}},
  };
  // Numbers are zero-padded to four digits, but wider ones print in full (E70000). Only LF ends a
  // line: a lone CR stays in the text, CR before LF is dropped, and empty lines produce nothing.
  for (const auto& c : cases) {
    Lines lines;
    WriteErrorLines([&](const std::string& l) { lines.push_back(l); }, c.text, c.errNo);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(UsageScreen, FormatsPortAndPlatformsAndFramesTheTexts) {
  Lines lines;
  WriteUsageScreen([&](const std::string& l) { lines.push_back(l); });
  // Each option is one entry with embedded CRLF breaks and wrapped text, so this counts entries,
  // not printed lines.
  ASSERT_EQ(lines.size(), 37u + 2u);
  EXPECT_EQ(lines[0], "Usage: tdclient [<options>] ProfileName");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "where <options> include:");
  EXPECT_EQ(lines[4], "  -p<number> or --port=<number>\r\n      Specify the port the Tandem Server is configured for. "
                      "Default\r\n      to 64211");
  EXPECT_EQ(lines[5], "  -m<platform> or --platform=<platform>\r\n      Specify the target platform. Possible values are "
                      "\"Win32\", \"OSX32\",\r\n      \"Win64\", \"Linux64\"");
  EXPECT_NE(lines[17].find("%USERPROFILE%\\Documents\\Quillwork\\Profiles\\<ProfileName>"), std::string::npos);
  EXPECT_EQ(lines[37], "  -? or --help\r\n      Print this help screen");
  EXPECT_EQ(lines[38], "");
}

class FileListenerTest : public ::testing::Test {
 protected:
  // The counters are process-wide, so each test starts them from zero.
  void SetUp() override { ResetCounters(); }
  Lines lines;
  TLineWriter writer = [this](const std::string& l) { lines.push_back(l); };
};

TEST_F(FileListenerTest, CountsAlwaysAndPrintsOnlyWhenVerbose) {
  // The third constructor flag decides Overwrite's answer: true here, false for the one-off
  // listener below.
  TFileListenerAdapter quiet(20, false, true, writer);
  quiet.PreCopy("p", "d", "a.txt", 1000);
  quiet.PreCopy("p", "d", "b.txt", 234);
  quiet.Deleted("dir", "f");
  // An empty file name counts as a deleted directory; the verbose listener then prints the
  // directory path instead.
  quiet.Deleted("dir", "");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(RunCounters().CopiedFiles, 2);
  EXPECT_EQ(RunCounters().CopiedBytes, 1234);
  EXPECT_EQ(RunCounters().DeletedFiles, 1);
  EXPECT_EQ(RunCounters().DeletedDirs, 1);
  // Without a progress line, the listener asks for no further progress reports on this file.
  EXPECT_EQ(quiet.BytesCopied("p", "d", "a", 10, 5, nullptr), copycode::kGoOnQuietly);
  EXPECT_TRUE(quiet.Overwrite("a", 0, 1, 0, 2));
  EXPECT_FALSE(TFileListenerAdapter(20, false, false, writer).Overwrite("a", 0, 1, 0, 2));

  TFileListenerAdapter verbose(20, true, true, writer);
  verbose.PreCopy("p", "d", "a.txt", 1);
  verbose.Deleted("remote\\dir", "x.o");
  verbose.Deleted("remote\\dir", "");
  EXPECT_EQ(lines, (Lines{"Copying... a.txt", "Deleting... x.o", "Deleting... remote\\dir"}));
}

// Totals are 64-bit and a size the server did not know (-1) adds nothing.
TEST_F(FileListenerTest, TotalsPast4GiBAndUnknownSizes) {
  TFileListenerAdapter listener(20, false, true, writer);
  // 2147483653 + 3221225472 = 5368709125, which needs more than 32 bits. The -1 size counts as a
  // file but adds no bytes.
  listener.PreCopy("p", "d", "a.bin", 2147483653LL);
  listener.PreCopy("p", "d", "b.bin", 3221225472LL);
  listener.PreCopy("p", "d", "unknown.bin", -1);
  EXPECT_EQ(RunCounters().CopiedFiles, 3);
  EXPECT_EQ(RunCounters().CopiedBytes, 5368709125LL);
}

TEST_F(FileListenerTest, ErrorLimitStopsAtTheFailureThatReachesIt) {
  TFileListenerAdapter listener(3, true, true, writer);
  // With a limit of 3, the third failure returns false and prints no warning; limits of 1, 0 and
  // -1 stop at the first failure.
  EXPECT_TRUE(listener.ContinueOnError("a", "gone"));
  EXPECT_TRUE(listener.ContinueOnError("b", "gone"));
  EXPECT_FALSE(listener.ContinueOnError("c", "gone"));
  EXPECT_EQ(lines, (Lines{"Warning: W0014 Cannot copy file: a (gone)", "Warning: W0014 Cannot copy file: b (gone)"}));
  for (int32_t limit : {1, 0, -1}) {
    ResetCounters();
    EXPECT_FALSE(TFileListenerAdapter(limit, false, true, writer).ContinueOnError("a", "e")) << limit;
  }
}

TEST(ConnectionListener, RetriesWithinTheTimeOutAndSaysSoOnce) {
  Lines lines;
  auto writer = [&](const std::string& l) { lines.push_back(l); };
  // A time-out of zero or less never retries and prints nothing.
  TConnectionListenerAdapter never(0, true, writer);
  never.Start();
  EXPECT_FALSE(never.Retry());
  TConnectionListenerAdapter negative(-1, true, writer);
  negative.Start();
  EXPECT_FALSE(negative.Retry());
  EXPECT_TRUE(lines.empty());

  // With the second flag false and Start never called, Retry declines even with a time-out of 5.
  TConnectionListenerAdapter notStarted(5, false, writer);
  EXPECT_FALSE(notStarted.Retry());

  TConnectionListenerAdapter one(1, true, writer);
  one.Start();
  EXPECT_TRUE(one.Retry());
  EXPECT_TRUE(one.Retry());
  // The notice is written once, however many retries follow.
  EXPECT_EQ(lines, Lines{"Retry... "});
  EXPECT_FALSE(one.Abort());
  // Sleeping past the one-second time-out, with slack, makes Retry give up.
  platform::SleepMs(2100);
  EXPECT_FALSE(one.Retry());
}

}  // namespace
