// tdclient with the dummy profile: -u copies and -C cleans on the local disk,
// with the same totals and verbose lines as against a server.
#include <gtest/gtest.h>

#include <set>

#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::WriteFile;

namespace {

struct LocalFilesE2eTest : ::testing::Test {
  testsupport::TempDir dir;
  void Write(const std::string& rel, const std::string& content) {
    std::string path = dir.Sub(rel);
    ASSERT_TRUE(platform::CreateDirs(path.substr(0, path.rfind(platform::kPathSeparator)), nullptr));
    WriteFile(path, content);
  }
  // Only LC_ALL is set; HOME and the other variables are inherited.
  RunResult Client(const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.cwd = dir.path();
    options.env["LC_ALL"] = "C";
    return testsupport::Run(TD_CLIENT_EXE, args, options);
  }
  // The output after the banner and its empty line.
  std::vector<std::string> Body(const RunResult& r) {
    std::vector<std::string> lines = Lines(r.out);
    // Output of two or fewer lines is returned whole.
    return lines.size() > 2 ? std::vector<std::string>(lines.begin() + 2, lines.end()) : lines;
  }
};

TEST_F(LocalFilesE2eTest, UploadCopiesAndSkipsWhatIsUpToDate) {
  Write("src/a.txt", "hello\n");
  Write("src/sub/b.bin", std::string(5000, 'b'));
  // One relative source and one absolute source. Each -u names the destination folder the file is
  // copied into.
  const std::vector<std::string> args = {"-v", "-u=src/a.txt,dest/x", "-u=" + dir.Sub("src/sub/b.bin") + ",dest/x/y"};
  RunResult r = Client(args);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> body = Body(r);
  ASSERT_EQ(body.size(), 4u) << r.out;
  EXPECT_EQ(body.front(), "Copying file(s)...");
  // Copy order is not fixed, so the verbose lines between heading and total are compared as a
  // multiset.
  EXPECT_EQ(std::multiset<std::string>(body.begin() + 1, body.end() - 1),
            (std::multiset<std::string>{"Copying... a.txt", "Copying... b.bin"}));
  // 6 + 5000 = 5006 bytes.
  EXPECT_EQ(body.back(), "Total file(s) copied: 2 file(s)  5,006 bytes");
  EXPECT_EQ(ReadFile(dir.Sub("dest/x/a.txt")), "hello\n");
  EXPECT_EQ(ReadFile(dir.Sub("dest/x/y/b.bin")), std::string(5000, 'b'));
  platform::FileInfo source, copy;
  ASSERT_TRUE(platform::GetFileInfo(dir.Sub("src/sub/b.bin"), &source));
  ASSERT_TRUE(platform::GetFileInfo(dir.Sub("dest/x/y/b.bin"), &copy));
  // Modification times are compared in whole seconds.
  EXPECT_EQ(copy.mtimeMs / 1000, source.mtimeMs / 1000);

  // Again: both are up to date and nothing is copied.
  r = Client(args);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Body(r), (std::vector<std::string>{"Copying file(s)...", "Total file(s) copied: 0 file(s)  0 bytes"}));
}

TEST_F(LocalFilesE2eTest, CleanDeletesWhatTheListDoesNotName) {
  for (const char* f : {"tree/keep.txt", "tree/drop.txt", "tree/old/gone.txt", "tree/lib/keep.so"}) Write(f, "x");
  // The list uses CRLF line endings, and its names are relative to tree.
  Write("list.txt", "keep.txt\r\nlib/keep.so\r\n");
  RunResult r = Client({"-v", "-C=tree,list.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> body = Body(r);
  ASSERT_EQ(body.size(), 5u) << r.out;
  EXPECT_EQ(body.front(), "Deleting file(s)...");
  EXPECT_EQ(std::multiset<std::string>(body.begin() + 1, body.end() - 1),
            (std::multiset<std::string>{"Deleting... drop.txt", "Deleting... gone.txt",
                                        "Deleting... " + dir.Sub("tree/old")}));
  // drop.txt and gone.txt make 2 files and old is the 1 dir. lib survives because it holds a
  // listed file.
  EXPECT_EQ(body.back(), "Total file(s) deleted: 2 file(s)  1 dir(s)");
  EXPECT_TRUE(platform::FileExists(dir.Sub("tree/keep.txt")));
  EXPECT_TRUE(platform::FileExists(dir.Sub("tree/lib/keep.so")));
  EXPECT_FALSE(platform::PathExists(dir.Sub("tree/drop.txt")));
  EXPECT_FALSE(platform::PathExists(dir.Sub("tree/old")));

  // A missing list file is an error of its own.
  r = Client({"-C=tree,nolist.txt"});
  // The list file must exist; its absence fails the run.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Error: E0004 File does not exist: "), std::string::npos) << r.out;
}

}  // namespace
