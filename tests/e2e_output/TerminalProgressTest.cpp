// The live progress line in a pseudo-terminal: what it draws, that it is
// erased before every ordinary line and at the end, the statistics line after
// a copy total; and that pipes get not one extra byte. POSIX only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e_output/OutputTestFixture.h"

namespace outputtest {
namespace {

using Lines = std::vector<std::string>;

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// What a terminal shows after the bytes: the lines that stay, every progress
// line as it stood when the cursor went back to the start of the line, and
// what is left on the last line. "\n" starts a new line at column 0.
struct Screen {
  Lines lines;     // right-trimmed
  Lines drawings;  // right-trimmed, blank ones left out
  std::string rest;
};

Screen Replay(const std::string& bytes) {
  Screen screen;
  std::string line;
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      if (!TrimRight(line).empty()) screen.drawings.push_back(TrimRight(line));
      column = 0;
    } else if (c == '\n') {
      screen.lines.push_back(TrimRight(line));
      line.clear();
      column = 0;
    } else {
      if (column < line.size()) line[column] = c;
      else line += c;
      ++column;
    }
  }
  screen.rest = TrimRight(line);
  return screen;
}

Lines TrimmedLines(const std::string& out) {
  Lines lines = testsupport::Lines(out);
  for (auto& l : lines) l = TrimRight(l);
  return lines;
}

const char* const kStatsStart = "Skipped: ";

class TerminalProgressTest : public OutputTest {
 protected:
  // Runs tdclient to its end; width 0 means a pipe.
  std::string Run(const std::vector<std::string>& args, const std::string& progress, int width) {
    auto client = Start(args, progress, width);
    EXPECT_EQ(client->Finish(), 0) << client->output();
    return client->output();
  }
};

TEST_F(TerminalProgressTest, MirrorDrawsBetweenLinesAndLeavesOnlyTheOrdinaryLines) {
  transfertest::SdkTree tree = transfertest::MakeSdkTree(data_.path());
  ProfileFor(server_->port(), {"-ai=" + tree.sdk + "/usr/include/**"});
  const int kWidth = 60;

  // First mirror with -v: every "Copying..." line interrupts the progress line.
  std::string terminal = Run({"-v", "p"}, "", kWidth);
  Screen screen = Replay(terminal);
  ASSERT_FALSE(screen.drawings.empty()) << terminal;
  EXPECT_EQ(screen.drawings.front().rfind("0 file(s)  0 B  0 B/s  h", 0), 0u) << screen.drawings.front();
  for (const std::string& d : screen.drawings) {
    EXPECT_LE(d.size(), static_cast<size_t>(kWidth - 1)) << d;
    EXPECT_NE(d.find(" file(s)  "), std::string::npos) << d;
  }
  EXPECT_EQ(screen.rest, "");  // erased at the end
  ASSERT_GE(screen.lines.size(), 2u);
  EXPECT_EQ(screen.lines.back().rfind("Skipped: 0  up to date: 0  failed: 0  elapsed: ", 0), 0u) << terminal;
  EXPECT_NE(screen.lines.back().find("  mean rate: "), std::string::npos) << terminal;

  // The lines that stay are the ordinary ones, then the statistics line.
  ASSERT_TRUE(std::filesystem::remove_all(sysroot()) > 0);
  std::string piped = Run({"-v", "p"}, "", 0);
  Lines expected = TrimmedLines(piped);
  EXPECT_EQ(expected.size(), 300u + 5u);
  expected.push_back(screen.lines.back());
  EXPECT_EQ(screen.lines, expected);

  // Nothing left to copy: the progress line counts what is up to date.
  terminal = Run({"p"}, "", kWidth);
  screen = Replay(terminal);
  ASSERT_FALSE(screen.drawings.empty()) << terminal;
  EXPECT_NE(screen.drawings.back().find(" up to date  "), std::string::npos) << screen.drawings.back();
  ASSERT_EQ(screen.lines.size(), 6u) << terminal;
  EXPECT_EQ(screen.lines[4], "Total file(s) copied: 0 file(s)  0 bytes");
  EXPECT_EQ(screen.lines[5].rfind("Skipped: 0  up to date: 300  failed: 0  elapsed: ", 0), 0u) << screen.lines[5];
  EXPECT_EQ(screen.rest, "");
}

TEST_F(TerminalProgressTest, LargeFileShowsPercentageAndFitsANarrowTerminal) {
  const std::string name = "a-rather-long-name-of-a-large-download-file.bin";
  transfertest::MakeFile(data_.Sub(name), std::string(3 << 20, 'L'), 1700000000);
  ProfileFor(server_->port());
  const int kWidth = 50;
  std::string terminal = Run({"-g=" + data_.Sub(name) + "," + home_.Sub("out"), "p"}, "", kWidth);
  Screen screen = Replay(terminal);
  ASSERT_FALSE(screen.drawings.empty()) << terminal;
  const std::string first = screen.drawings.front();
  EXPECT_EQ(first.rfind("0 file(s)  0 B  0 B/s  0%  -:-- left  ...", 0), 0u) << first;
  EXPECT_EQ(first.size(), static_cast<size_t>(kWidth - 1)) << first;
  EXPECT_EQ(name.substr(name.size() - (first.size() - first.rfind("...") - 3)),
            first.substr(first.rfind("...") + 3));
  ASSERT_EQ(screen.lines.size(), 6u) << terminal;
  EXPECT_EQ(screen.lines[4], "Total file(s) copied: 1 file(s)  3,145,728 bytes");
  EXPECT_EQ(screen.lines[5].rfind("Skipped: 0  up to date: 0  failed: 0  elapsed: ", 0), 0u) << screen.lines[5];
  EXPECT_EQ(screen.rest, "");
  EXPECT_EQ(testsupport::ReadFile(home_.Sub("out/" + name)).size(), size_t{3} << 20);
}

// Pipes get exactly what TDCLIENT_PROGRESS=0 gives; "0" also silences a
// terminal; "1" forces the line onto a pipe.
TEST_F(TerminalProgressTest, OnlyTerminalsOrTheVariableGetTheLine) {
  transfertest::SdkTree tree = transfertest::MakeSdkTree(data_.path());
  ProfileFor(server_->port(), {"-ai=" + tree.sdk + "/usr/include/d1/**"});
  struct Case {
    std::string progress;
    int width;
    bool drawn;
  } cases[] = {{"", 0, false}, {"0", 0, false}, {"0", 70, false}, {"1", 0, true}, {"", 70, true}};
  std::string plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress + " width " + std::to_string(c.width));
    ASSERT_TRUE(std::filesystem::remove_all(sysroot()) > 0 || plain.empty());
    std::string out = Run({"-v", "p"}, c.progress, c.width);
    if (plain.empty()) plain = out;
    if (!c.drawn) {
      EXPECT_EQ(out, plain);  // byte for byte
      EXPECT_EQ(out.find('\r'), std::string::npos);
      EXPECT_EQ(out.find(kStatsStart), std::string::npos);
      continue;
    }
    Screen screen = Replay(out);
    EXPECT_FALSE(screen.drawings.empty());
    Lines expected = TrimmedLines(plain);
    ASSERT_FALSE(screen.lines.empty());
    expected.push_back(screen.lines.back());
    EXPECT_EQ(screen.lines, expected);
    EXPECT_EQ(screen.lines.back().rfind(kStatsStart, 0), 0u);
  }
}

}  // namespace
}  // namespace outputtest
