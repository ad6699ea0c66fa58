/*
 * Tests of the local runner's file operations on a real temporary folder: PutFile and PutFileEx
 * copy a stream into a file and stamp it, CleanDirEx and CleanDir empty a tree while keeping
 * listed files, and FileExistsEx reports size and stamp, including for names that carry a marked
 * size. Each test drives a TLocalMethodsClient and then checks the disk through platform helpers.
 * A RecordingCallback records every progress or deletion notice and also answers it, so its
 * answers can steer or stop the operation. Failures are checked through LastError and LastErrNo.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/TimeStamp.h"
#include "local/RALocalProxy.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "tests/local/LocalTestUtil.h"

using localtest::RecordingCallback;
using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

constexpr int32_t kDate = 738000;        // a day in 2021
constexpr int32_t kTime = 12 * 3600000;  // noon

// Each test gets its own temporary folder and client; Dir maps a relative name to a path inside
// that folder.
struct LocalFilesTest : ::testing::Test {
  testsupport::TempDir dir;
  TLocalMethodsClient client;
  std::string Dir(const std::string& rel) { return dir.Sub(rel); }
};

TEST_F(LocalFilesTest, PutFileWritesTheStreamWithItsTimeStamp) {
  std::string data(40000, 'x');
  // A repeating a-to-z pattern rather than one letter, so bytes written in the wrong place or
  // order would change the content read back.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
  TMemoryStream stream(data);
  auto callback = std::make_shared<RecordingCallback>();
  // The target folder does not exist yet, so the copy must create both levels before writing.
  ASSERT_TRUE(client.PutFileEx(Dir("new/deeper"), "f.bin", kDate, kTime, 40000, &stream, 0, callback))
      << client.LastError();
  EXPECT_EQ(ReadFile(Dir("new/deeper/f.bin")), data);
  // The first notice is the target folder with a trailing separator; after it come running byte
  // totals per 16384-byte block: 40000 = 16384 + 16384 + 7232, hence 16384, 32768 and 40000.
  EXPECT_EQ(callback->calls, (std::vector<json>{json(Dir("new/deeper/")), json("16384"), json("32768"), json("40000")}));

  int32_t date = 0, time = 0;
  int64_t size = 0;
  // The date and time given to PutFileEx must come back unchanged, so they are stored on the file
  // and read back here.
  EXPECT_TRUE(client.FileExistsEx(Dir("new/deeper"), "f.bin", date, time, size, 0));
  EXPECT_EQ(size, 40000);
  EXPECT_EQ(date, kDate);
  EXPECT_EQ(time, kTime);
}

TEST_F(LocalFilesTest, EmptyAndShortStreams) {
  TMemoryStream empty;
  // A zero-byte copy from an empty stream still creates a file.
  ASSERT_TRUE(client.PutFile(dir.path(), "zero", kDate, kTime, 0, &empty, 0));
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(Dir("zero"), &info));
  EXPECT_EQ(info.size, 0);
  int32_t date = 0, time = 0;
  // Starts at -5 so the check below proves that FileExistsEx wrote the size.
  int64_t size = -5;
  EXPECT_TRUE(client.FileExistsEx(dir.path(), "zero", date, time, size, 0));
  EXPECT_EQ(date, kDate);
  EXPECT_EQ(size, 0);

  // A stream that yields nothing (or less than announced) leaves no file and fails.
  TMemoryStream none;
  EXPECT_FALSE(client.PutFile(dir.path(), "nothing", kDate, kTime, 100, &none, 0));
  EXPECT_FALSE(platform::PathExists(Dir("nothing")));
  TMemoryStream shortStream(std::string(30, 'y'));
  // 30 bytes where 100 were announced: the partial file is removed and the error quotes both
  // counts.
  EXPECT_FALSE(client.PutFile(dir.path(), "short", kDate, kTime, 100, &shortStream, 0));
  EXPECT_FALSE(platform::PathExists(Dir("short")));
  EXPECT_EQ(client.LastErrNo(), 9);
  EXPECT_NE(client.LastError().find("30 of 100"), std::string::npos) << client.LastError();
}

TEST_F(LocalFilesTest, ProgressAnswersSteerTheCopy) {
  struct Case {
    const char* answer;
    bool fileStays;
    size_t reports;     // progress reports after the directory notice
    size_t bytesKept;
  } cases[] = {
      {"4", true, 1, 50000},   // quiet: goes on without reports
      {"3", false, 1, 0},      // stop and delete
      {"0", true, 1, 16384},   // stop and keep what was written
  };
  for (const auto& c : cases) {
    TMemoryStream stream(std::string(50000, 'z'));
    // The directory notice ends with the separator and is always answered 1; every byte report
    // gets the case's answer.
    auto callback = std::make_shared<RecordingCallback>([&](const json& arg) {
      return json(arg.get<std::string>().back() == platform::kPathSeparator ? "1" : c.answer);
    });
    EXPECT_TRUE(client.PutFileEx(dir.path(), "p.bin", kDate, kTime, 50000, &stream, 0, callback)) << c.answer;
    // Each case ends the reports after the first block, so there are exactly two calls: the
    // directory notice and one report.
    EXPECT_EQ(callback->calls.size(), 1 + c.reports) << c.answer;
    EXPECT_EQ(platform::FileExists(Dir("p.bin")), c.fileStays) << c.answer;
    if (c.fileStays) {
      // With answer 0 only the first 16384-byte block is on disk; with 4 the copy runs to its end
      // without further reports.
      EXPECT_EQ(ReadFile(Dir("p.bin")).size(), c.bytesKept) << c.answer;
    }
  }
}

TEST_F(LocalFilesTest, CleanKeepsListedFilesAndReportsEachDeletionOnce) {
  for (const char* f : {"top/a.txt", "top/sub/keep.txt", "top/sub/drop.txt", "top/other/deep/x.txt", "top/.hidden"}) {
    // Creates the parent folder of each file, taken as the path up to its last separator.
    ASSERT_TRUE(platform::CreateDirs(Dir(f).substr(0, Dir(f).rfind(platform::kPathSeparator)), nullptr));
    WriteFile(Dir(f), "data");
  }
  const std::string top = Dir("top");
  // The keep list names entries below the directory, with its prefix or without, either slash.
  TMemoryStream list(testsupport::JoinPath(top, "sub/keep.txt") + "\r\n\r\nSUB\\Nothing.txt\n");
  auto callback = std::make_shared<RecordingCallback>();
  ASSERT_TRUE(client.CleanDirEx(top, &list, callback)) << client.LastError();
  EXPECT_TRUE(platform::FileExists(Dir("top/sub/keep.txt")));
  EXPECT_FALSE(platform::PathExists(Dir("top/sub/drop.txt")));
  EXPECT_FALSE(platform::PathExists(Dir("top/a.txt")));
  EXPECT_FALSE(platform::PathExists(Dir("top/.hidden")));
  EXPECT_FALSE(platform::PathExists(Dir("top/other")));
  std::multiset<std::string> reports;
  for (const auto& call : callback->calls) {
    // Each notice is a four-element array: false, the folder, the entry name, and a flag that is
    // true exactly when the name is empty, as it is for a removed folder.
    ASSERT_TRUE(call.is_array() && call.size() == 4 && call[0] == false) << call.dump();
    EXPECT_EQ(call[3], call[2] == "") << call.dump();
    reports.insert(call[1].get<std::string>() + "|" + call[2].get<std::string>());
  }
  auto in = [&](const std::string& rel) { return testsupport::JoinPath(top, rel); };
  // Files are reported with their folder ending in a separator, removed folders by their own path
  // and an empty name. top and top/sub stay because keep.txt is inside, so they are not reported.
  // The multiset catches any deletion reported twice.
  EXPECT_EQ(reports, (std::multiset<std::string>{in("") + "|a.txt", in("") + "|.hidden", in("sub/") + "|drop.txt",
                                                   in("other/deep/") + "|x.txt", in("other/deep") + "|",
                                                   in("other") + "|"}));
}

TEST_F(LocalFilesTest, CleanWithEmptyListRemovesTheDirectoryAndMissingOneSucceeds) {
  WriteFile(Dir("gone.txt"), "x");
  ASSERT_TRUE(platform::CreateDirs(Dir("top/empty"), nullptr));
  WriteFile(Dir("top/f"), "x");
  TMemoryStream list;
  auto callback = std::make_shared<RecordingCallback>([](const json&) { return json("4"); });
  // An empty keep list removes the whole tree, top itself and its empty subfolder included.
  EXPECT_TRUE(client.CleanDirEx(Dir("top"), &list, callback));
  EXPECT_FALSE(platform::PathExists(Dir("top")));
  EXPECT_EQ(callback->calls.size(), 1u);  // the answer 4 stopped the reports
  TMemoryStream list2;
  // A folder that does not exist counts as already clean, and a file beside it is untouched.
  EXPECT_TRUE(client.CleanDir(Dir("missing"), &list2));
  EXPECT_TRUE(platform::FileExists(Dir("gone.txt")));
}

TEST_F(LocalFilesTest, CleanNeverFollowsLinksOutOfTheTree) {
  ASSERT_TRUE(platform::CreateDirs(Dir("outside"), nullptr));
  WriteFile(Dir("outside/precious"), "x");
  ASSERT_TRUE(platform::CreateDirs(Dir("top"), nullptr));
  // A link inside the tree points to a folder outside it; cleaning must remove the link, not what
  // it points to.
  const bool linked = platform::CreateSymLink(Dir("outside"), Dir("top/link"), nullptr);
  if (!linked && testsupport::kOnWindows) GTEST_SKIP() << "no symbolic link could be made here (Wine, or no privilege)";
  ASSERT_TRUE(linked);
  TMemoryStream list;
  EXPECT_TRUE(client.CleanDir(Dir("top"), &list)) << client.LastError();
  EXPECT_TRUE(platform::FileExists(Dir("outside/precious")));
  EXPECT_FALSE(platform::PathExists(Dir("top")));
}

TEST_F(LocalFilesTest, CleanFailureCarriesNumber17) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(platform::CreateDirs(Dir("top/locked"), nullptr));
  WriteFile(Dir("top/locked/f"), "x");
  const fs::path locked = fs::u8path(Dir("top/locked"));
  // Taking write permission off the folder makes the file inside it undeletable for an ordinary
  // user.
  fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::string error;
  auto probe = platform::TFileStream::Open(Dir("top/locked/probe"), platform::OpenMode::Create, &error);
  // If a file can still be created in the locked folder, permissions do not bind here, so the test
  // restores them and skips.
  if (probe) {
    probe.reset();
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
    GTEST_SKIP() << "a folder without write permission keeps nothing from this user (root, or Windows)";
  }
  TMemoryStream list;
  EXPECT_FALSE(client.CleanDir(Dir("top"), &list));
  // Write permission comes back before the checks, so the temporary folder can be removed
  // afterwards whatever the checks find.
  fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(client.LastErrNo(), 17);
  EXPECT_EQ(client.LastError(), "Unable to delete file: " + Dir("top/locked/f"));
}

TEST_F(LocalFilesTest, FileExistsReportsMissingFilesAndMarkedNames) {
  int32_t date = 0, time = 0;
  int64_t size = 0;
  TLocalMethodsClient fresh;
  platform::LocalTime now = platform::ToLocalTime(platform::NowEpochMs());
  // A missing file reports size -1 and today's date; a fresh client is used so no earlier call can
  // supply the values.
  EXPECT_FALSE(fresh.FileExistsEx(dir.path(), "absent.bin", date, time, size, 0));
  EXPECT_EQ(size, -1);
  EXPECT_EQ(date, TimeStampFromCivil(TCivilTime{now.year, now.month, now.day}).Date);

  WriteFile(Dir("app.ipa.__RA4096"), "partial");
  // Only a marked partial file exists. With a last argument of 0 the plain name is not found; with
  // 2 it is, and the size is taken from the number after __RA.
  EXPECT_FALSE(client.FileExistsEx(dir.path(), "app.ipa", date, time, size, 0));
  EXPECT_TRUE(client.FileExistsEx(dir.path(), "app.ipa", date, time, size, 2));
  EXPECT_EQ(size, 4096);
  // The marked name itself: its number is the size.
  EXPECT_TRUE(client.FileExistsEx(dir.path(), "app.ipa.__RA4096", date, time, size, 2));
  EXPECT_EQ(size, 4096);
  // With 0 the marked name is an ordinary file, and its real size, the 7 bytes of "partial", is
  // reported.
  EXPECT_TRUE(client.FileExistsEx(dir.path(), "app.ipa.__RA4096", date, time, size, 0));
  EXPECT_EQ(size, 7);
}

}  // namespace
