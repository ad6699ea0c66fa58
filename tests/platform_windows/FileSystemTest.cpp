// The file system layer on Windows: paths beyond MAX_PATH, times, read-only
// files, links and error texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace {

// Fixture: each test gets a fresh temporary directory dir_ from MakeTempDir, and the whole tree is
// removed after the test.
class WindowsFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp skips the test body, so no test runs with an empty dir_.
    ASSERT_TRUE(platform::MakeTempDir("tdwin", &dir_, &error)) << error;
  }
  void TearDown() override { RemoveTree(dir_); }

  // Depth-first removal: files and links go first, then the emptied directory. Errors are ignored
  // so teardown keeps going. Every call goes through MakeExtendedPath, so trees deeper than the
  // classic path limit, as built in PathsLongerThanMaxPathWork, can still be removed.
  static void RemoveTree(const std::string& dir) {
    std::vector<platform::DirEntry> entries;
    std::string error;
    platform::ListDirectory(platform::MakeExtendedPath(dir), &entries, &error);
    for (const auto& e : entries) {
      std::string path = dir + "\\" + e.name;
      // A link to a directory is removed as one entry and not descended into, so the tree it
      // points to is left alone.
      if (e.info.isDir && !e.info.isLink) RemoveTree(path);
      else platform::RemoveFile(platform::MakeExtendedPath(path), &error);
    }
    platform::RemoveDir(platform::MakeExtendedPath(dir), &error);
  }

  static bool WriteFile(const std::string& path, const std::string& content) {
    std::string error;
    auto file = platform::TFileStream::Open(path, platform::OpenMode::Create, &error);
    // True only when the file opened and every byte was written; a short write counts as failure.
    return file && file->Write(content.data(), static_cast<int64_t>(content.size())) == static_cast<int64_t>(content.size());
  }

  // Returns the content, or the open error in angle brackets, so a failed comparison shows the
  // reason.
  static std::string ReadFile(const std::string& path) {
    std::string error;
    auto file = platform::TFileStream::Open(path, platform::OpenMode::Read, &error);
    if (!file) return "<" + error + ">";
    // The buffer is sized from SizeAtOpen and then cut down to the count Read actually returned.
    std::string content(static_cast<size_t>(file->SizeAtOpen()), '\0');
    content.resize(static_cast<size_t>(file->Read(content.data(), static_cast<int64_t>(content.size()))));
    return content;
  }

  std::string dir_;
};

TEST_F(WindowsFileSystem, PathsLongerThanMaxPathWork) {
  // Well past the 260 characters of the classic calls, with short and long names.
  std::string deep = dir_;
  // Twelve 30-character names, each with a separator, add 12 × 31 = 372 characters to dir_.
  for (int i = 0; i < 12; ++i) deep += "\\" + std::string(30, static_cast<char>('a' + i));
  ASSERT_GT(deep.size(), 400u);
  std::string error;
  ASSERT_TRUE(platform::CreateDirs(deep, &error)) << error;
  EXPECT_TRUE(platform::DirExists(deep));

  const std::string file = deep + "\\data.bin";
  ASSERT_TRUE(WriteFile(file, "long path content"));
  EXPECT_EQ(ReadFile(file), "long path content");
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(file, &info));
  EXPECT_FALSE(info.isDir);
  // 17 is the length of "long path content".
  EXPECT_EQ(info.size, 17);

  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(deep, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "data.bin");

  // Rename and removal are checked at the same depth as creation.
  ASSERT_TRUE(platform::RenameFile(file, deep + "\\renamed.bin", &error)) << error;
  EXPECT_FALSE(platform::PathExists(file));
  ASSERT_TRUE(platform::RemoveFile(deep + "\\renamed.bin", &error)) << error;
  ASSERT_TRUE(platform::RemoveDir(deep, &error)) << error;
  EXPECT_FALSE(platform::PathExists(deep));
}

TEST_F(WindowsFileSystem, NonAsciiNamesAndTimesRoundTrip) {
  // The name holds two-, three- and four-byte UTF-8 sequences; the listing must give back the same
  // bytes.
  const std::string file = dir_ + "\\pr\xc3\xbc" "f\xe2\x82\xac \xf0\x9f\x98\x80.txt";
  ASSERT_TRUE(WriteFile(file, "x"));
  std::vector<platform::DirEntry> entries;
  std::string error;
  ASSERT_TRUE(platform::ListDirectory(dir_, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "pr\xc3\xbc" "f\xe2\x82\xac \xf0\x9f\x98\x80.txt");

  // -86400000 is one day before the epoch, so negative times must round-trip as well.
  const int64_t times[] = {0, 1234567890123, 1700000000500, -86400000};  // epoch, 2009, 2023, 1969
  for (int64_t t : times) {
    ASSERT_TRUE(platform::SetFileTime(file, t, &error)) << error;
    platform::FileInfo info;
    ASSERT_TRUE(platform::GetFileInfo(file, &info));
    EXPECT_EQ(info.mtimeMs, t);
  }
  // Sets the time through an open stream; the reset closes it before the time is read back.
  auto stream = platform::TFileStream::Open(file, platform::OpenMode::ReadWrite, &error);
  ASSERT_TRUE(stream) << error;
  ASSERT_TRUE(stream->SetTime(1600000000250, &error)) << error;
  stream.reset();
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(file, &info));
  EXPECT_EQ(info.mtimeMs, 1600000000250);
}

TEST_F(WindowsFileSystem, StreamTruncateKeepsPositionAndDirectoriesAreRefused) {
  const std::string file = dir_ + "\\t.bin";
  std::string error;
  auto stream = platform::TFileStream::Open(file, platform::OpenMode::Create, &error);
  ASSERT_TRUE(stream) << error;
  ASSERT_EQ(stream->Write("0123456789", 10), 10);
  // Truncating to 4 bytes leaves the position at 10, the end of the earlier write.
  ASSERT_TRUE(stream->Truncate(4));
  EXPECT_EQ(stream->GetSize(), 4);
  EXPECT_EQ(stream->Seek(0, SeekOrigin::Current), 10);
  stream.reset();
  EXPECT_EQ(ReadFile(file), "0123");

  EXPECT_FALSE(platform::TFileStream::Open(dir_, platform::OpenMode::Read, &error));
  // The error for a folder names the path that was refused.
  EXPECT_NE(error.find(dir_), std::string::npos) << error;
  EXPECT_FALSE(platform::TFileStream::Open(dir_ + "\\missing\\x", platform::OpenMode::Read, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find('\r'), std::string::npos) << "system texts end without a line break";
}

TEST_F(WindowsFileSystem, ReadOnlyFileIsRemovedAsOnPosix) {
  const std::string file = dir_ + "\\ro.txt";
  ASSERT_TRUE(WriteFile(file, "r"));
  std::u16string wide = text::Utf8ToUtf16(file);
  // With the read-only attribute set directly, RemoveFile must still delete the file.
  ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<LPCWSTR>(wide.c_str()), FILE_ATTRIBUTE_READONLY));
  std::string error;
  EXPECT_TRUE(platform::RemoveFile(file, &error)) << error;
  EXPECT_FALSE(platform::PathExists(file));
}

TEST_F(WindowsFileSystem, SymbolicLinksKeepTheirTargetText) {
  ASSERT_TRUE(WriteFile(dir_ + "\\target.txt", "t"));
  std::string error;
  // The relative target "target.txt" must come back from ReadSymLink exactly as it was given, not
  // resolved.
  if (!platform::CreateSymLink("target.txt", dir_ + "\\link.txt", &error))
    GTEST_SKIP() << "This system refuses symbolic links to this user: " << error;
  std::string target;
  ASSERT_TRUE(platform::ReadSymLink(dir_ + "\\link.txt", &target, &error)) << error;
  EXPECT_EQ(target, "target.txt");
  platform::FileInfo info;
  // With false as the third argument, the info describes the link itself and reports isLink.
  ASSERT_TRUE(platform::GetFileInfo(dir_ + "\\link.txt", &info, false));
  EXPECT_TRUE(info.isLink);
  EXPECT_EQ(ReadFile(dir_ + "\\link.txt"), "t");
  // Removing the link must leave its target in place.
  ASSERT_TRUE(platform::RemoveFile(dir_ + "\\link.txt", &error)) << error;
  EXPECT_TRUE(platform::FileExists(dir_ + "\\target.txt"));
}

}  // namespace

// Reserved device names are refused bare, with an extension or with a trailing space, while
// "CONSOLE", "com0" and "COM10" pass. Forbidden characters, a tab, an embedded NUL, a trailing dot
// or space, an empty name, "." and ".." are all refused.
TEST(WindowsNames, CanHoldNameRefusesWhatWindowsCannotStore) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"a.txt", true},         {"con.txt.bak", false}, {"CONSOLE", true},   {"com0", true},
      {"COM10", true},         {"LPT1", false},        {"lpt9.log", false}, {"nul", false},
      {"Aux.h", false},        {"prn ", false},        {"PRN .txt", false}, {"a<b", false},
      {"a>b", false},          {"a:b", false},         {"a\"b", false},     {"a\\b", false},
      {"a/b", false},          {"a|b", false},         {"a?b", false},      {"a*b", false},
      {"tab\there", false},    {"trailing.", false},   {"trailing ", false}, {".hidden", true},
      {"", false},             {".", false},           {"..", false},       {"pr\xC3\xBC" "f\xE2\x82\xAC", true},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(platform::CanHoldName(c.name, &why), c.ok) << "[" << c.name << "]";
    // why must be filled exactly when the name is refused, and stay empty otherwise.
    EXPECT_EQ(why.empty(), c.ok) << "[" << c.name << "] " << why;
  }
}

// CreateNew fails when a file or a folder already has the name, and the existing content is left
// intact.
TEST_F(WindowsFileSystem, CreateNewRefusesAnExistingNameAndKeepsItsContent) {
  const std::string file = dir_ + "\\new.txt";
  std::string error;
  auto stream = platform::TFileStream::Open(file, platform::OpenMode::CreateNew, &error);
  ASSERT_TRUE(stream) << error;
  ASSERT_EQ(stream->Write("first", 5), 5);
  stream.reset();
  EXPECT_FALSE(platform::TFileStream::Open(file, platform::OpenMode::CreateNew, &error));
  EXPECT_NE(error.find(file), std::string::npos) << error;
  EXPECT_EQ(ReadFile(file), "first");
  EXPECT_FALSE(platform::TFileStream::Open(dir_, platform::OpenMode::CreateNew, &error)) << "a folder has the name";
}
