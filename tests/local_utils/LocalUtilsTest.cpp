/*
 * Checks the local path helpers and the process-running checks with gtest. The path tests run
 * inside a fresh temporary directory made current by InDir, so relative inputs resolve under a
 * known place. Rooted adapts the expected absolute forms to the host, which on Windows means
 * backslashes and the current drive. PrepareOutputFile is checked for making missing parent
 * folders without creating the file itself. Process matching is tested live against a running
 * copy, and also over a fixed process list given to AnyProcessMatches.
 */
#include <gtest/gtest.h>

#include <string>

#include "local/RALocalUtils.h"
#include "platform/CurrentProcess.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs the given statements with dir as the current directory.
class InDir {
 public:
  // The old directory is captured in the initializer list, before the body switches, so the
  // destructor has somewhere to return to.
  explicit InDir(const std::string& dir) : old_(platform::GetCurrentDir()) { platform::SetCurrentDir(dir, nullptr); }
  // Runs on scope exit, so the directory is restored even when an ASSERT ends the test early.
  ~InDir() { platform::SetCurrentDir(old_, nullptr); }

 private:
  std::string old_;
};

// An absolute path written with "/" as this system gives it: on Windows with
// "\\" and on the current directory's drive.
std::string Rooted(const std::string& path) {
  if (!testsupport::kOnWindows) return path;
  // The first two characters of the current directory are taken as its drive, e.g. "C:" from
  // "C:\\Users\\tmp", so "/x/z" becomes "C:\\x\\z".
  return platform::GetCurrentDir().substr(0, 2) + testsupport::NativePath(path);
}

TEST(LocalPaths, FullPathsJoinAndSeparators) {
  testsupport::TempDir tmp;
  InDir in(tmp.path());
  const std::string cwd = platform::GetCurrentDir();
  struct Case {
    std::string got, want;
  };
  // The expectations below build relative results as sub + name, e.g. sub + "n.txt", so this join
  // must yield the current directory with a trailing separator.
  const std::string sub = testsupport::JoinPath(cwd, "");
  // Cases show that mixed separators are accepted, "." and ".." are folded, doubled separators are
  // merged, and a trailing separator is kept. A ".." above the root stops at the root, an empty
  // input or empty name gives "", and FullLocalDir always ends in a separator.
  const Case cases[] = {
      {FullLocalPath(""), ""},
      {FullLocalPath("a\\b/c"), sub + testsupport::NativePath("a/b/c")},
      {FullLocalPath("/x/./y/../z"), Rooted("/x/z")},
      {FullLocalPath("/x//y/"), Rooted("/x/y/")},
      {FullLocalPath("/.."), Rooted("/")},
      {FullLocalDir(""), ""},
      {FullLocalDir("/x/y"), Rooted("/x/y/")},
      {FullLocalDir("/x/y\\"), Rooted("/x/y/")},
      {FullLocalDir("/"), Rooted("/")},
      {JoinLocalPath("/d", ""), ""},
      {JoinLocalPath("", ""), ""},
      {JoinLocalPath("", "n.txt"), sub + "n.txt"},
      {JoinLocalPath("/d\\e", "n.txt"), Rooted("/d/e/n.txt")},
      {JoinLocalPath("/d/", "sub/n.txt"), Rooted("/d/sub/n.txt")},
      {JoinLocalPath("rel", "n"), sub + testsupport::NativePath("rel/n")},
  };
  // got and want hold no input, so the index in the message is what identifies the failing case.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(LocalPaths, PrepareOutputFileCreatesMissingParents) {
  testsupport::TempDir tmp;
  // The input mixes separators, and the returned path is the normalised form under tmp.
  const std::string file = PrepareOutputFile(tmp.Sub("a\\b/c/out.apk"));
  EXPECT_EQ(file, tmp.Sub("a/b/c/out.apk"));
  EXPECT_TRUE(platform::DirExists(tmp.Sub("a/b/c")));
  EXPECT_FALSE(platform::PathExists(file));
  // A directory that cannot be made leaves the path for the writer to fail on.
  testsupport::WriteFile(tmp.Sub("plain"), "x");
  EXPECT_EQ(PrepareOutputFile(tmp.Sub("plain/sub/out")), tmp.Sub("plain/sub/out"));
}

TEST(LocalPaths, ExtendedForms) {
  // On Windows a rooted path gains the "\\\\?\\" prefix before its drive; elsewhere it comes back
  // unchanged.
  EXPECT_EQ(MakeExtendedPath("/a/b"), testsupport::kOnWindows ? "\\\\?\\" + Rooted("/a/b") : "/a/b");
  struct Case {
    const char* in;
    const char* out;
  };
  // Drive paths get the prefix, and a share "\\\\srv\\share" becomes "\\\\?\\UNC\\srv\\share".
  // Paths already in extended form are left alone, as is a root-relative "\\a" with no drive.
  const Case cases[] = {
      {"C:\\a", "\\\\?\\C:\\a"},
      {"d:\\x\\y", "\\\\?\\d:\\x\\y"},
      {"\\\\srv\\share\\a", "\\\\?\\UNC\\srv\\share\\a"},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\a"},
      {"\\\\?\\UNC\\srv\\s", "\\\\?\\UNC\\srv\\s"},
      {"\\a", "\\a"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::WindowsExtendedPath(c.in), c.out) << c.in;
}

using testsupport::RunningCopy;

TEST(ProcessRunning, NameAndDirectoryAreCompared) {
  testsupport::TempDir here, elsewhere;
  const std::string id = std::to_string(platform::CurrentProcessId());
  // The process ID in the name keeps it unique to this run, so no unrelated process can match it.
  const std::string name = "tdqws" + id + ".exe";
  EXPECT_FALSE(IsProcessRunning(here.Sub(name), false));
  RunningCopy copy(here.path(), name);
  EXPECT_TRUE(IsProcessRunning(copy.path(), true));
  // An upper-cased name still matches, so the name comparison ignores case.
  EXPECT_TRUE(IsProcessRunning(here.Sub("TDQWS" + id + ".EXE"), true));
  // With checkPath false only the name counts, so the copy running in "here" matches a path in
  // "elsewhere"; with true, the directory must match as well.
  EXPECT_TRUE(IsProcessRunning(elsewhere.Sub(name), false));
  EXPECT_FALSE(IsProcessRunning(elsewhere.Sub(name), true));
  EXPECT_FALSE(IsProcessRunning(here.Sub("other.exe"), false));
}

TEST(ProcessRunning, MatchRulesOverAList) {
  // Each entry is a process ID, an image name and an image path; an empty path stands for an
  // unknown one, which the cases below treat as matching.
  const std::vector<platform::ProcessEntry> list = {
      {0, "idle.exe", ""},
      {10, "QWS.EXE", "/opt/other/QWS.EXE"},
      {11, "tool.exe", ""},
      {12, "ide.exe", "/Opt/Bin/ide.exe"},
  };
  struct Case {
    const char* path;
    bool checkPath;
    bool want;
  };
  const Case cases[] = {
      {"/opt/bin/qws.exe", false, true},   // name compared without case
      {"/opt/bin/qws.exe", true, false},   // another directory
      {"/opt/other/qws.exe", true, true},
      {"/x/tool.exe", true, true},         // image path unknown counts
      {"/opt/bin/ide.exe", true, true},    // directory compared without case
      {"/x/idle.exe", false, false},       // process ID 0 never counts
      {"/x/none.exe", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(AnyProcessMatches(list, c.path, c.checkPath), c.want) << c.path;
}

}  // namespace
