/*
 * Exercises the portable file system layer end to end in a temporary directory. The first test
 * creates nested folders, writes through a stream and closes it, then sets and reads back a
 * millisecond modification time. It also lists the directory and removes things in the order
 * removal needs. A second test checks which kinds of path TFileStream opens for reading, and a
 * last one round-trips a time through local-time conversion.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(FileSystem, CreateWriteListTimeRemove) {
  testsupport::TempDir tmp;
  std::string err;
  std::string dir = tmp.Sub("a/b/c");
  ASSERT_TRUE(platform::CreateDirs(dir, &err)) << err;
  auto f = platform::TFileStream::Open(testsupport::JoinPath(dir, "f.txt"), platform::OpenMode::Create, &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(f->Write("hello", 5), 5);
  // Resetting the pointer closes the stream, so the data is written and the handle released before
  // the time is set and the size is read.
  f.reset();
  ASSERT_TRUE(platform::SetFileTime(testsupport::JoinPath(dir, "f.txt"), 1700000000123, &err)) << err;
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(testsupport::JoinPath(dir, "f.txt"), &info));
  EXPECT_EQ(info.size, 5);
  // The 123 milliseconds must survive, so the layer keeps sub-second precision.
  EXPECT_EQ(info.mtimeMs, 1700000000123);
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(dir, &entries, &err)) << err;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "f.txt");
  // Removal fails while f.txt is still inside; the directory must be emptied first.
  EXPECT_FALSE(platform::RemoveDir(dir, &err));
  EXPECT_TRUE(platform::RemoveFile(testsupport::JoinPath(dir, "f.txt"), &err));
  EXPECT_TRUE(platform::RemoveDir(dir, &err));
  EXPECT_FALSE(platform::TFileStream::Open(testsupport::JoinPath(dir, "f.txt"), platform::OpenMode::Read, &err));
  // The open error text names the file it failed on.
  EXPECT_NE(err.find("f.txt"), std::string::npos);
}

// Opening to read: a file keeps its size and takes a time while open; a
// folder and a named pipe are refused (the pipe without waiting for a
// writer); a device reads as usual.
TEST(FileSystem, OpeningToReadTakesFilesAndRefusesFoldersAndPipes) {
  testsupport::TempDir tmp;
  std::string err;
  testsupport::WriteFile(tmp.Sub("f"), "12345");
  auto f = platform::TFileStream::Open(tmp.Sub("f"), platform::OpenMode::Read, &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(f->SizeAtOpen(), 5);
  EXPECT_TRUE(f->SetTime(1600000000000, &err)) << err;
  f.reset();
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(tmp.Sub("f"), &info));
  EXPECT_EQ(info.mtimeMs, 1600000000000);

  EXPECT_FALSE(platform::TFileStream::Open(tmp.path(), platform::OpenMode::Read, &err));
  // Everything after this line needs POSIX tools and devices.
  if (testsupport::kOnWindows) GTEST_SKIP() << "mkfifo and /dev/null are POSIX";
  ASSERT_EQ(testsupport::Run("/usr/bin/mkfifo", {tmp.Sub("pipe")}).exitCode, 0);
  EXPECT_FALSE(platform::TFileStream::Open(tmp.Sub("pipe"), platform::OpenMode::Read, &err));
  EXPECT_NE(err.find("pipe"), std::string::npos);

  auto null = platform::TFileStream::Open("/dev/null", platform::OpenMode::Read, &err);
  ASSERT_TRUE(null) << err;
  char byte;
  // /dev/null reads as end of input, 0 bytes, not as an error.
  EXPECT_EQ(null->Read(&byte, 1), 0);
}

TEST(Clock, LocalTimeRoundTrip) {
  int64_t t = 1700000000123;
  // Conversion to local fields and back must give the same milliseconds, e.g. keeping the 123 of
  // 1700000000123.
  EXPECT_EQ(platform::FromLocalTime(platform::ToLocalTime(t)), t);
}

}  // namespace
