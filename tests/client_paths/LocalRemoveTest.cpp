/*
 * Tests the local remover, which deletes files from a cache folder that mirrors remote paths. A
 * remote path loses the sysroot prefix, a drive letter becomes a "c__drive" folder, and masks or
 * "**" choose the files. Directories left empty are then removed upward, stopping at the cache
 * root or at a non-empty parent. Each deletion goes to a callback as a directory and a name, and a
 * path that would leave the cache fails with error number 9.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "client/RALocalRemove.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::NativePath;
using testsupport::WriteFile;

// A sysroot inside a temporary folder, with a sibling folder that must
// survive everything.
class LocalRemove : public ::testing::Test {
 protected:
  // root ends with a separator; outside/keep.txt is the file that no case may remove.
  LocalRemove() {
    root = tmp.Sub("cache/");
    outside = tmp.Sub("outside");
    std::string err;
    platform::CreateDirs(root, &err);
    platform::CreateDirs(outside, &err);
    WriteFile(testsupport::JoinPath(outside, "keep.txt"), "x");
  }
  // Creates the parent folders of a relative path and writes a file only when a name follows the
  // last separator, so "dir/" makes folders alone.
  void Make(const std::string& rel) {
    std::string path = testsupport::JoinPath(root, rel), err;
    size_t slash = path.rfind(platform::kPathSeparator);
    platform::CreateDirs(path.substr(0, slash), &err);
    if (slash + 1 < path.size()) WriteFile(path, "data");
  }
  bool Exists(const std::string& rel) { return platform::PathExists(testsupport::JoinPath(root, rel)); }
  // The callback records each deletion as "dir|name"; a removed directory is reported with an
  // empty name.
  ra::TLocalRemover Remover() {
    return ra::TLocalRemover(root, "\\SDKs\\A.sdk", [this](const std::string& dir, const std::string& name) {
      deleted.push_back(dir + "|" + name);
    });
  }

  testsupport::TempDir tmp;
  std::string root, outside;
  std::vector<std::string> deleted;
};

// One path removed from a cache holding the files made: what goes, what
// stays, how many deletions are reported and the last of them (the
// directory, with a trailing "/" for a file's, "|", the file's name).
TEST(LocalRemoveTable, ThePathDecidesWhatGoes) {
  struct Case {
    const char* what;
    std::vector<std::string> made;
    const char* path;
    std::vector<std::string> gone, kept;
    // The number of callback reports, counting files and emptied directories together.
    size_t deletions;
    const char* lastDeleted;  // below the cache
  } cases[] = {
      {"a single file leaves its directory", {"usr/include/a.h"}, "/SDKs/A.sdk/usr/include/a.h",
       {"usr/include/a.h"}, {"usr/include"}, 1, "usr/include/|a.h"},
      {"a missing file is no failure", {"usr/include/b.h"}, "/SDKs/A.sdk/usr/include/a.h",
       {}, {"usr/include/b.h"}, 0, ""},
      {"a drive letter maps into the cache", {"c__drive/proj/x.o"}, "C:\\proj\\x.o",
       {"c__drive/proj/x.o"}, {"c__drive/proj"}, 1, "c__drive/proj/|x.o"},
      {"a mask takes its files only, no sub-directory without **", {"d/a.h", "d/b.c", "d/sub/c.h"}, "d/*.h",
       {"d/a.h"}, {"d/b.c", "d/sub/c.h"}, 1, "d/|a.h"},
      {"a non-empty parent stops the clean-up", {"usr/include/sys/a.h", "usr/other.h"}, "usr/include/sys/*.h",
       {"usr/include"}, {"usr/other.h"}, 3, "usr/include|"},
  };
  // Each case gets its own temporary cache, so the files of one case cannot affect another.
  for (const Case& c : cases) {
    testsupport::TempDir tmp;
    const std::string root = tmp.Sub("cache/");
    std::string err;
    platform::CreateDirs(root, &err);
    for (const std::string& rel : c.made) {
      const std::string path = testsupport::JoinPath(root, rel);
      platform::CreateDirs(path.substr(0, path.rfind(platform::kPathSeparator)), &err);
      WriteFile(path, "data");
    }
    std::vector<std::string> deleted;
    ra::TLocalRemover r(root, "\\SDKs\\A.sdk", [&deleted](const std::string& dir, const std::string& name) {
      deleted.push_back(dir + "|" + name);
    });
    EXPECT_TRUE(r.RemoveLocalFile(c.path)) << c.what << ": " << r.GetLastError();
    EXPECT_EQ(r.GetLastErrNo(), 0) << c.what;
    for (const std::string& rel : c.gone) {
      EXPECT_FALSE(platform::PathExists(testsupport::JoinPath(root, rel))) << c.what << ": " << rel;
    }
    for (const std::string& rel : c.kept) {
      EXPECT_TRUE(platform::PathExists(testsupport::JoinPath(root, rel))) << c.what << ": " << rel;
    }
    EXPECT_TRUE(platform::DirExists(root)) << c.what;
    ASSERT_EQ(deleted.size(), c.deletions) << c.what;
    if (deleted.empty()) continue;
    const std::string last = c.lastDeleted;
    const size_t bar = last.find('|');
    // The expected report joins the cache root, the native form of the directory part and "|name".
    // For example, "usr/include/|a.h" becomes the root followed by usr, the separator, include,
    // the separator, then "|a.h".
    EXPECT_EQ(deleted.back(), root + NativePath(last.substr(0, bar)) + last.substr(bar)) << c.what;
  }
}

// "**" under sys removes both files and the deep folder, then sys, include and usr as each one
// empties. That makes six reports in all, the last being usr.
TEST_F(LocalRemove, EmptiedParentsGoUpToButNotIncludingTheSysRoot) {
  Make("usr/include/sys/a.h");
  Make("usr/include/sys/deep/b.h");
  auto r = Remover();
  EXPECT_TRUE(r.RemoveLocalFile("/SDKs/A.sdk/usr/include/sys/**"));
  EXPECT_FALSE(Exists("usr"));
  EXPECT_TRUE(platform::DirExists(root));
  std::vector<std::string> expected = {
      root + NativePath("usr/include/sys/deep/") + "|b.h", root + NativePath("usr/include/sys/deep") + "|",
      root + NativePath("usr/include/sys") + "|",           root + NativePath("usr/include") + "|",
      root + NativePath("usr") + "|"};
  // The file directly in sys comes first or after the sub-directory, in the file system's order.
  ASSERT_EQ(deleted.size(), expected.size() + 1);
  for (const std::string& e : expected) EXPECT_NE(std::find(deleted.begin(), deleted.end(), e), deleted.end()) << e;
  EXPECT_EQ(deleted.back(), root + NativePath("usr") + "|");
}

// The filter answers 1 for directories and 3 for files and leaves its int32 out parameter alone;
// the call still reports success.
TEST_F(LocalRemove, FilterCodeThreeStopsOneDirectory) {
  auto r = Remover();
  Make("e/sub/x.h");
  Make("e/y.h");
  int asked = 0;
  auto stopAtFiles = [&](const std::string&, const std::string&, bool isDir, int32_t&) {
    ++asked;
    return isDir ? 1 : 3;
  };
  EXPECT_TRUE(r.RemoveLocalFiles("e", true, stopAtFiles));
  EXPECT_GE(asked, 1);
  EXPECT_TRUE(Exists("e"));  // each directory's loop stopped at its first file
}

// Paths climbing out with ".." under either separator fail with number 9. A symbolic link in the
// cache that points outside is not followed for removal, and removing "**" takes away only the
// link itself.
TEST_F(LocalRemove, NothingOutsideTheSysRootIsTouched) {
  Make("usr/x.h");
  auto r = Remover();
  const char* hostile[] = {"../outside/keep.txt", "usr/../../outside/**", "..\\outside\\", "/SDKs/A.sdk/../../outside/*"};
  for (const char* path : hostile) {
    EXPECT_FALSE(r.RemoveLocalFile(path)) << path;
    EXPECT_EQ(r.GetLastErrNo(), 9);
  }
  std::string err;
  const bool linked = platform::CreateSymLink(outside, root + NativePath("link"), &err);
  // Skips on Windows when no link can be made; on other systems a failed link fails the test.
  if (!linked && testsupport::kOnWindows) GTEST_SKIP() << "no symbolic link could be made here (Wine, or no privilege)";
  ASSERT_TRUE(linked) << err;
  // Through a linked directory inside the cache.
  EXPECT_FALSE(r.RemoveLocalFile("link/keep.txt"));
  EXPECT_FALSE(r.RemoveLocalFile("link/**"));
  // A walk removes the link itself, never what it points to.
  EXPECT_TRUE(r.RemoveLocalFile("**"));
  EXPECT_FALSE(platform::PathExists(root + NativePath("link")));
  EXPECT_TRUE(platform::FileExists(testsupport::JoinPath(outside, "keep.txt")));
  EXPECT_TRUE(platform::DirExists(root));
}

// With an empty cache root and sysroot, every call fails with 9 and the file made earlier stays.
TEST_F(LocalRemove, WithoutASysRootNothingIsDeleted) {
  Make("a.txt");
  ra::TLocalRemover r("", "", nullptr);
  EXPECT_FALSE(r.RemoveLocalFile(root + NativePath("a.txt")));
  EXPECT_FALSE(r.RemoveLocalFile("**"));
  EXPECT_FALSE(r.RemoveLocalFiles(root, true, nullptr));
  EXPECT_EQ(r.GetLastErrNo(), 9);
  EXPECT_TRUE(Exists("a.txt"));
}

// A missing directory does not make RemoveLocalFiles fail, but the listing error is kept as number
// 9 with a text.
TEST_F(LocalRemove, AMissingDirectoryRecordsTheListingErrorButSucceeds) {
  auto r = Remover();
  EXPECT_TRUE(r.RemoveLocalFiles("no/such/dir", true, nullptr));
  EXPECT_EQ(r.GetLastErrNo(), 9);
  EXPECT_FALSE(r.GetLastError().empty());
  EXPECT_TRUE(platform::DirExists(root));
}

}  // namespace
