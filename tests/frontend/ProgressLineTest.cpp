// The live progress line with a hand-driven clock: what it draws, how often,
// how it fits the width and how it is erased; the statistics line; when the
// line is wanted; how the file listener feeds it.
#include <gtest/gtest.h>

#include "frontend/ConsoleListeners.h"
#include "frontend/ProgressLine.h"
#include "frontend/RunCounters.h"

namespace {

class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCounters();
    RunCounters().StartTime = 0;
  }
  // What the line wrote since the last call.
  std::string Written() { return std::exchange(written, std::string()); }
  // A file counted as the listener counts it, then started on the line.
  void Start(TProgressLine& line, const std::string& name, int64_t size) {
    RunCounters().CopiedFiles += 1;
    RunCounters().CopiedBytes += size;
    line.FileStarted(name, size);
  }

  int64_t now = 0;
  std::string written;
  TProgressLine::TSink sink = [this](const std::string& text) { written += text; };
  TProgressLine::TClock clock = [this] { return now; };
};

TEST_F(ProgressLineTest, DrawsAtMostTenTimesASecondAndErasesWhatItDrew) {
  TProgressLine line(sink, 80, clock);
  line.Erase();
  EXPECT_EQ(Written(), "");  // nothing drawn, nothing to erase

  // The file in flight is not counted as done yet.
  Start(line, "a.h", 100);
  EXPECT_EQ(Written(), "\r0 file(s)  0 B  0 B/s  a.h");
  now = 99;
  line.FileProgress(100);
  Start(line, "b.h", 2048);
  line.FileProgress(2048);
  EXPECT_EQ(Written(), "");  // within 100 ms of the last drawing
  now = 100;
  RunCounters().UpToDate = 1;
  line.FileUpToDate("c.h");
  const std::string longer = "2 file(s)  2.1 KiB  21.0 KiB/s  1 up to date  c.h";
  EXPECT_EQ(Written(), "\r" + longer);

  // A shorter text covers the rest of the longer one with blanks.
  RunCounters().UpToDate = 0;
  now = 250;
  line.FileUpToDate("d.h");
  std::string shorter = "2 file(s)  2.1 KiB  8.4 KiB/s  d.h";
  EXPECT_EQ(Written(), "\r" + shorter + std::string(longer.size() - shorter.size(), ' '));

  line.Erase();
  EXPECT_EQ(Written(), "\r" + std::string(shorter.size(), ' ') + "\r");
  line.Erase();
  EXPECT_EQ(Written(), "");
}

TEST_F(ProgressLineTest, LargeFileShowsPercentageAndTimeLeft) {
  TProgressLine line(sink, 80, clock);
  Start(line, "big.bin", 10 << 20);
  EXPECT_EQ(Written(), "\r0 file(s)  0 B  0 B/s  0%  -:-- left  big.bin");
  now = 1000;
  line.FileProgress(int64_t{10 << 20} / 4);
  EXPECT_EQ(Written(), "\r0 file(s)  2.5 MiB  2.5 MiB/s  25%  0:03 left  big.bin");
  now = 2000;
  line.FileProgress(10 << 20);
  EXPECT_EQ(Written(), "\r1 file(s)  10.0 MiB  5.0 MiB/s  big.bin" + std::string(15, ' '));
}

TEST_F(ProgressLineTest, FitsTheWidthCuttingTheNameFromTheLeft) {
  struct Case {
    int width;
    std::string name;
    std::string shown;  // the line without its "\r"
  } cases[] = {
      {40, "include/very/long/folder/name/header.h", "0 file(s)  0 B  0 B/s  ...name/header.h"},
      {43, "usr/include/d\xC3\xA9j\xC3\xA0/h.h", "0 file(s)  0 B  0 B/s  ...include/d\xC3\xA9j\xC3\xA0/h.h"},
      {44, "usr/include/d\xC3\xA9j\xC3\xA0/h.h", "0 file(s)  0 B  0 B/s  usr/include/d\xC3\xA9j\xC3\xA0/h.h"},
      {28, "name.h", "0 file(s)  0 B  0 B/s  ...h"},
      {27, "name.h", "0 file(s)  0 B  0 B/s"},  // no room for a useful name
      {12, "name.h", "0 file(s)  "},
      {0, std::string(100, 'n'), "0 file(s)  0 B  0 B/s  ..." + std::string(53, 'n')},
  };
  for (const Case& c : cases) {
    ResetCounters();
    RunCounters().StartTime = 0;
    TProgressLine line(sink, c.width, clock);
    Start(line, c.name, 10);
    std::string drawn = Written();
    EXPECT_EQ(drawn, "\r" + c.shown) << c.width;
    EXPECT_LE(ColumnsOf(drawn) - 1, static_cast<size_t>(c.width > 1 ? c.width - 1 : 79)) << c.width;
  }
}

TEST_F(ProgressLineTest, DeletionsShowTheirCount) {
  TProgressLine line(sink, 80, clock);
  RunCounters().DeletedFiles = 1233;
  RunCounters().DeletedDirs = 1;
  line.Deleted("old.o");
  EXPECT_EQ(Written(), "\r1,234 deleted  old.o");
}

TEST(ProgressFormats, UnitsDurationsAndTheStatisticsLine) {
  EXPECT_EQ(FormatBytes(0), "0 B");
  EXPECT_EQ(FormatBytes(1023), "1023 B");
  EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
  EXPECT_EQ(FormatBytes(int64_t{3} << 40), "3.0 TiB");
  EXPECT_EQ(FormatBytes(INT64_MAX), "8.0 EiB");
  EXPECT_EQ(FormatRate(1 << 20, 500), "2.0 MiB/s");
  EXPECT_EQ(FormatRate(1 << 20, 0), "0 B/s");
  EXPECT_EQ(FormatDuration(4250), "4.2 s");
  EXPECT_EQ(FormatDuration(125000), "2:05");
  EXPECT_EQ(FormatDuration(3725000), "1:02:05");
  EXPECT_EQ(FormatClock(-5), "0:00");

  TRunCounters c;
  c.StartTime = 1000;
  c.CopiedBytes = 3 << 20;
  c.Skipped = 2;
  c.UpToDate = 300;
  c.CopyErrors = 1;
  EXPECT_EQ(PhaseStatsLine(c, 3000), "Skipped: 2  up to date: 300  failed: 1  elapsed: 2.0 s  mean rate: 1.5 MiB/s");
}

TEST(ProgressWanted, TerminalUnlessTheVariableSaysOtherwise) {
  struct Case {
    std::string env;
    bool terminal, wanted;
  } cases[] = {
      {"", true, true}, {"", false, false}, {"0", true, false}, {"1", false, true}, {"yes", false, false},
      {"yes", true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressWanted(c.env, c.terminal), c.wanted) << c.env << c.terminal;
}

// With a line the listener keeps every progress report of a file coming;
// without one it asks for no more after the first (large blocks).
TEST_F(ProgressLineTest, ListenerFeedsTheLineAndCountsWhatTheTerminalShows) {
  std::vector<std::string> lines;
  TLineWriter writer = [&](const std::string& l) { lines.push_back(l); };
  TProgressLine line(sink, 80, clock);
  TFileListenerAdapter withLine(20, false, false, writer, &line);
  TFileListenerAdapter without(20, false, true, writer, nullptr);

  withLine.PreCopy("p", "d", "a.h", 10);
  EXPECT_EQ(Written(), "\r0 file(s)  0 B  0 B/s  a.h");
  EXPECT_EQ(withLine.BytesCopied("p", "d", "a.h", 10, 5, nullptr), copycode::kGoOn);
  EXPECT_EQ(without.BytesCopied("p", "d", "a.h", 10, 5, nullptr), copycode::kGoOnQuietly);

  EXPECT_FALSE(withLine.Overwrite("b.h", 0, 1, 0, 2));  // -k keeps it: skipped
  EXPECT_TRUE(without.Overwrite("b.h", 0, 1, 0, 2));
  withLine.UpToDate("c.h");
  without.UpToDate("d.h");
  EXPECT_EQ(RunCounters().Skipped, 1);
  EXPECT_EQ(RunCounters().UpToDate, 2);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
