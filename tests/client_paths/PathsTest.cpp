/*
 * Checks the path helpers of ra: parsing folder masks and framework filters, turning drive-letter
 * paths into remote names, placing remote paths below a local sysroot and refusing those that
 * leave it, checking single remote names, forming local destinations and absolute or extended
 * paths, and converting time stamps. Each test feeds table rows or single values to one helper and
 * compares the result with expected strings. Expected local paths are built from kLocalTop and
 * NativePath, so the same rows hold on Windows and POSIX systems. The last test sets a real file's
 * time to check GetFileInfo for each target platform.
 */
#include <gtest/gtest.h>

#include "client/RAPaths.h"
#include "common/TimeStamp.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;
using testsupport::kOnWindows;
using testsupport::NativePath;

// The top of the local file system, and a sysroot below it.
const std::string kLocalTop = kOnWindows ? "C:\\" : "/";
// Ends with a separator, so an expected path is simply this root plus NativePath of the relative
// part.
const std::string kCacheRoot = kLocalTop + NativePath("cache/p/");

// One row for HasFileFilter: the input path, whether it is a selection, and the dir, subfolder
// flag and filter list expected from it. A nullptr filter list is JSON null, meaning no mask list.
struct FilterCase {
  const char* path;
  bool selection;
  const char* dir;
  bool includeSubDir;
  json filterList;
};

TEST(RAPaths, HasFileFilterTable) {
  // "*", "*.*" and a trailing separator give no mask list, while any other mask becomes a
  // one-element list. "**" sets the subfolder flag. Forward slashes come back as backslashes in
  // dir. A wildcard inside a folder name stays part of dir. A plain file path, a bare mask and an
  // empty path are not selections.
  const FilterCase cases[] = {
      {"C:\\abc\\", true, "C:\\abc\\", false, nullptr},
      {"C:\\abc\\*.h", true, "C:\\abc\\", false, json::array({"*.h"})},
      {"C:\\abc\\**", true, "C:\\abc\\", true, nullptr},
      {"C:\\abc\\**\\*.*", true, "C:\\abc\\", true, nullptr},
      {"C:\\abc\\**\\*.h", true, "C:\\abc\\", true, json::array({"*.h"})},
      {"C:/abc/**/*.h", true, "C:\\abc\\", true, json::array({"*.h"})},
      {"C:\\abc\\*", true, "C:\\abc\\", false, nullptr},
      {"C:\\a*\\x.h", true, "C:\\a*\\", false, json::array({"x.h"})},
      {"C:\\abc\\file.txt", false, "", false, nullptr},
      {"*.h", false, "", false, nullptr},
      {"", false, "", false, nullptr},
  };
  for (const FilterCase& c : cases) {
    // Outputs are preset so the test can tell that a refused path leaves them unwritten.
    std::string dir = "untouched";
    bool sub = false;
    json filter = "untouched";
    bool selection = ra::HasFileFilter(c.path, dir, sub, filter);
    EXPECT_EQ(selection, c.selection) << c.path;
    if (!c.selection) {
      EXPECT_EQ(dir, "untouched") << c.path;
      EXPECT_EQ(filter, "untouched") << c.path;
      continue;
    }
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(sub, c.includeSubDir) << c.path;
    EXPECT_EQ(filter, c.filterList) << c.path;
  }
}

TEST(RAPaths, HasFileFilterLocalStyleSplitsAtPlatformSeparator) {
  std::string dir;
  bool sub = false;
  json filter;
  const std::string folder = kOnWindows ? "C:\\srv\\src\\" : "/srv/src/";
  ASSERT_TRUE(ra::HasFileFilter(folder + "**/*.h", dir, sub, filter, ra::kLocalStyle));
  EXPECT_EQ(dir, folder);
  EXPECT_TRUE(sub);
  EXPECT_EQ(filter, json::array({"*.h"}));
}

TEST(RAPaths, RemoteNameMapping) {
  // A drive letter is lower-cased and becomes a "__drive" folder, even in the drive-relative form
  // "C:x". Slashes become backslashes. Paths without a letter drive, such as "1:\a", keep their
  // text.
  const std::pair<const char*, const char*> drive[] = {
      {"C:\\Users\\me\\a.txt", "c__drive\\Users\\me\\a.txt"},
      {"d:/x/y", "d__drive\\x\\y"},
      {"C:x", "c__drive\\x"},
      {"\\usr\\include", "\\usr\\include"},
      {"rel/a", "rel\\a"},
      {"1:\\a", "1:\\a"},
  };
  for (auto [in, out] : drive) EXPECT_EQ(ra::MapDrivePath(in), out) << in;

  // Only a drive that follows a leading "./" or ".\" is mapped. An absolute drive path, and a
  // drive with nothing after it, stay as given.
  const std::pair<const char*, const char*> removal[] = {
      {".\\C:\\proj\\out\\a.o", ".\\c__drive\\proj\\out\\a.o"},
      {"./C:/proj/out/a.o", ".\\c__drive\\proj\\out\\a.o"},
      {"C:\\proj\\out\\a.o", "C:\\proj\\out\\a.o"},
      {".\\C:\\", ".\\C:\\"},
  };
  for (auto [in, out] : removal) EXPECT_EQ(ra::MapRemoteDrivePath(in), out) << in;

  // NormalizeDir gives backslashes and exactly one trailing separator, and leaves an empty string
  // empty.
  EXPECT_EQ(ra::NormalizeDir("a/b"), "a\\b\\");
  EXPECT_EQ(ra::NormalizeDir("a\\b\\"), "a\\b\\");
  EXPECT_EQ(ra::NormalizeDir(""), "");
  EXPECT_EQ(ra::DirPart("C:a.txt"), "C:");
  EXPECT_EQ(ra::FileNamePart("x\\y\\z.h"), "z.h");
}

// The folder part comes back in backslash form with a trailing separator. A ",*" or ",*.*" suffix
// after the name sets all. A bare name gives an empty folder.
TEST(RAPaths, FrameworkFilterAndTbdNames) {
  struct {
    const char* path;
    const char* dir;
    const char* name;
    bool all;
  } cases[] = {
      {"/SDKs/A.sdk/System/Library/Frameworks/Foo", "\\SDKs\\A.sdk\\System\\Library\\Frameworks\\", "Foo", false},
      {"F\\Foo,*", "F\\", "Foo", true},
      {"F\\Foo,*.*", "F\\", "Foo", true},
      {"Foo", "", "Foo", false},
  };
  for (const auto& c : cases) {
    std::string dir, name;
    bool all = false;
    EXPECT_TRUE(ra::HasFrameworkFilter(c.path, dir, name, all));
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(all, c.all) << c.path;
  }
  // Only a lower-case ".tbd" at the very end counts. It becomes ".dylib", or is dropped when the
  // second argument is true.
  EXPECT_EQ(ra::TbdToLocalName("usr/lib/libz.tbd", false), "usr/lib/libz.dylib");
  EXPECT_EQ(ra::TbdToLocalName("Foo.tbd", true), "Foo");
  EXPECT_EQ(ra::TbdToLocalName("Foo.TBD", false), "Foo.TBD");
  EXPECT_EQ(ra::TbdToLocalName("x.tbd.h", false), "x.tbd.h");
}

TEST(RAPaths, ToSysRootPathPlacesBelowTheSysRoot) {
  const std::string root = kCacheRoot;
  const std::pair<const char*, const char*> cases[] = {
      {"\\SDKs\\A.sdk\\usr\\include\\x.h", "usr/include/x.h"},
      {"\\opt\\lib\\y.a", "opt/lib/y.a"},
      {"c__drive\\proj\\a.h", "c__drive/proj/a.h"},
      {"usr\\include\\", "usr/include/"},
      {"usr\\.\\\\include\\**\\*.h", "usr/include/**/*.h"},
      {"\\SDKs\\A.sdkX\\y", "X/y"},  // an exact prefix, as the cache layout defines
  };
  for (auto [in, out] : cases) {
    std::string local, error;
    const bool wild = std::string(in).find('*') != std::string::npos;
    if (kOnWindows && wild) {  // no Windows file name holds "*": only a mask may
      EXPECT_FALSE(ra::ToSysRootPath(root, "\\SDKs\\A.sdk", in, &local, &error)) << in;
    } else {
      ASSERT_TRUE(ra::ToSysRootPath(root, "\\SDKs\\A.sdk", in, &local, &error)) << in << ": " << error;
      EXPECT_EQ(local, root + NativePath(out)) << in;
    }
    // Cleared so the mask result is checked on its own rather than left over from the path call.
    local.clear();
    ASSERT_TRUE(ra::ToSysRootMask(root, "\\SDKs\\A.sdk", in, &local, &error)) << in << ": " << error;
    EXPECT_EQ(local, root + NativePath(out)) << in;
  }
}

// Each input would climb out of the root with "..", carries an unmapped drive, or holds a colon or
// a control byte. Both the path and the mask form must refuse it on every platform, leave local
// unwritten and say "refused".
TEST(RAPaths, ToSysRootPathRefusesWhatCouldLeaveTheSysRoot) {
  const char* hostile[] = {
      "..\\etc\\passwd",   "\\usr\\..\\..\\etc",  "a/../../b", "C:\\Windows\\x",  // drive not mapped
      "usr\\a:b",          "usr\\x\x01y",         "..",
  };
  for (const char* in : hostile) {
    std::string local = "untouched", error;
    EXPECT_FALSE(ra::ToSysRootPath(kCacheRoot, "", in, &local, &error)) << in;
    EXPECT_EQ(local, "untouched");
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_FALSE(ra::ToSysRootMask(kCacheRoot, "", in, &local, &error)) << in;
    EXPECT_EQ(local, "untouched");
  }
  std::string local, error;
  EXPECT_FALSE(ra::ToSysRootPath("", "", "usr\\x.h", &local, &error));  // never the machine's root
}

TEST(RAPaths, RemoteNameChecks) {
  // A single remote name may not be empty, "." or "..", hold either separator, a newline or a
  // drive, or start with a backslash. Every refusal fills error.
  const char* bad[] = {"", ".", "..", "a\\b", "a/b", "C:", "x\ny", "\\etc"};
  for (const char* name : bad) {
    std::string error;
    EXPECT_FALSE(ra::CheckRemoteName(name, &error)) << name;
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // Dots inside or at the start of a name, and non-ASCII letters, are accepted.
  EXPECT_TRUE(ra::CheckRemoteName("a..b", &error));
  EXPECT_TRUE(ra::CheckRemoteName(".hidden", &error));
  EXPECT_TRUE(ra::CheckRemoteName("Ünïcode ü.h", &error));
}

// A colon inside a name is an ordinary character where the system allows it:
// a mirrored path keeps it, below the sysroot.
TEST(RAPaths, ColonNamesOnPosixSystems) {
  // Runs only where '/' is the separator.
  if (platform::kPathSeparator != '/') GTEST_SKIP() << "names of POSIX systems";
  std::string local, error;
  ASSERT_TRUE(ra::ToSysRootPath("/cache/p/", "", "\\usr\\share\\man\\Dpkg::BuildTypes.3perl.gz", &local, &error))
      << error;
  EXPECT_EQ(local, "/cache/p/usr/share/man/Dpkg::BuildTypes.3perl.gz");
  EXPECT_TRUE(ra::CheckRemoteName("Dpkg::BuildTypes.3perl.gz", &error));
}

// An empty destination stays empty. A relative one is joined below the root with ".." resolved,
// and an absolute local path is kept as given.
TEST(RAPaths, LocalDestinationsAndAbsoluteForms) {
  EXPECT_EQ(ra::ToLocalDestPath(kCacheRoot, ""), "");
  EXPECT_EQ(ra::ToLocalDestPath(kCacheRoot, "out/a.txt"), kCacheRoot + NativePath("out/a.txt"));
  EXPECT_EQ(ra::ToLocalDestPath(kCacheRoot, kLocalTop + "srv/out/a.txt"), kLocalTop + NativePath("srv/out/a.txt"));
  EXPECT_EQ(ra::ToLocalDestPath(kCacheRoot, "out/../x/a.txt"), kCacheRoot + NativePath("x/a.txt"));
  if (kOnWindows) {  // without a drive letter a path is below the sysroot
    EXPECT_EQ(ra::ToLocalDestPath(kCacheRoot, "\\srv\\out\\a.txt"), kCacheRoot + "srv\\out\\a.txt");
  }

  // "." and ".." are resolved and a trailing separator is kept. ".." past the top stops at the
  // top, and a relative name is joined to the current folder.
  EXPECT_EQ(ra::AbsoluteLocalPath(kLocalTop + NativePath("a/./b/../c/")), kLocalTop + NativePath("a/c/"));
  EXPECT_EQ(ra::AbsoluteLocalPath(kLocalTop + NativePath("../..")), kLocalTop);
  EXPECT_EQ(ra::AbsoluteLocalPath("x"), testsupport::JoinPath(platform::GetCurrentDir(), "x"));
  // Windows reaches long paths through the extended form; elsewhere paths stay as they are.
  const std::string extended = kOnWindows ? "\\\\?\\" : "";
  EXPECT_EQ(ra::MakeExtendedPath(kLocalTop + NativePath("a/b")), extended + kLocalTop + NativePath("a/b"));
}

// The folder of a local file in backslash form, ".." resolved. A file at the top gives only the
// drive part, which is empty on POSIX.
TEST(RAPaths, RemoteDirOfMirrorsTheLocalDirectory) {
  // The drive, where there is one, becomes the c__drive folder.
  const std::string drive = kOnWindows ? "c__drive\\" : "";
  EXPECT_EQ(ra::RemoteDirOf(kLocalTop + NativePath("src/a.txt")), drive + "src\\");
  EXPECT_EQ(ra::RemoteDirOf(kLocalTop + NativePath("home/me/proj/x/../a.txt")), drive + "home\\me\\proj\\");
  EXPECT_EQ(ra::RemoteDirOf(kLocalTop + "a.txt"), drive);
}

// Date counts days with 1 January of year 1 as day 1; Time is milliseconds into the day. For
// example 12:00:00.700 is 12 * 3600000 + 700 = 43200700, and truncating to seconds drops the 700.
TEST(RAPaths, TimeStampConversions) {
  // 30 December 1899 is day 693594; 1 January of year 1 is day 1.
  EXPECT_EQ(TimeStampFromCivil({1899, 12, 30}).Date, 693594);
  EXPECT_EQ(TimeStampFromCivil({1, 1, 1}).Date, 1);
  EXPECT_EQ(TimeStampFromCivil({1970, 1, 1}).Date, kTSDateOfUnixEpoch);
  TTimeStamp ts = TimeStampFromCivil({2024, 2, 29, 12, 0, 0, 700});
  EXPECT_EQ(ts.Time, 43200700);
  TCivilTime back = CivilFromTimeStamp(ts);
  EXPECT_EQ(back.Year, 2024);
  EXPECT_EQ(back.Month, 2);
  EXPECT_EQ(back.Day, 29);
  EXPECT_EQ(back.Millisecond, 700);
  EXPECT_EQ(TruncateToSeconds(ts).Time, 43200000);

  // Date-time values: whole days since 30 December 1899, fraction = time of day.
  EXPECT_EQ(DateTimeToTimeStamp(0.0), (TTimeStamp{693594, 0}));
  // 2.75 is day 693594 + 2 = 693596 with 0.75 * 86400000 = 64800000 ms. For -1.25 the whole part
  // moves one day back to 693593, while the 0.25 fraction still counts forward as 21600000 ms.
  EXPECT_EQ(DateTimeToTimeStamp(2.75), (TTimeStamp{693596, 64800000}));
  EXPECT_EQ(DateTimeToTimeStamp(-1.25), (TTimeStamp{693593, 21600000}));
  EXPECT_EQ(DateTimeToTimeStamp(5.0 - 1e-10), (TTimeStamp{693599, 0}));  // rounds to the next midnight
  // Round trips through date-time values, including a stamp before the 1899 base and day 1.
  for (TTimeStamp t : {TTimeStamp{739000, 43200700}, TTimeStamp{693593, 21600000}, TTimeStamp{1, 0}}) {
    EXPECT_EQ(DateTimeToTimeStamp(TimeStampToDateTime(t)), t);
  }

  // Day 0, a time equal to kMsPerDay (one past the last millisecond) and a day past kTSDateMax are
  // all invalid.
  EXPECT_FALSE(IsValidTimeStamp({0, 0}));
  EXPECT_FALSE(IsValidTimeStamp({700000, kMsPerDay}));
  EXPECT_FALSE(IsValidTimeStamp({kTSDateMax + 1, 0}));
  int64_t ms = 0;
  // A negative day has no epoch time, so the conversion fails.
  EXPECT_FALSE(ra::EpochMsOf({-5, 0}, &ms));
  ASSERT_TRUE(ra::EpochMsOf(ra::LocalTimeStampOf(1700000000123), &ms));
  EXPECT_EQ(ms, 1700000000123);
  // Times within one hour, across hours and back, and a year away: each
  // comes back exactly, whatever the hour asked before it.
  for (int64_t epoch : {int64_t{1700000000123}, int64_t{1700000059999}, int64_t{1700001799000},
                        int64_t{1700003600000}, int64_t{1700000000000}, int64_t{1731536000500},
                        int64_t{1700000000001}}) {
    ASSERT_TRUE(ra::EpochMsOf(ra::LocalTimeStampOf(epoch), &ms));
    EXPECT_EQ(ms, epoch);
  }
}

// The file's time is set 700 ms past a whole second. Only the exact names "Win64" and "Win32" keep
// the milliseconds. Any other name, including lower-case "win64" and an empty one, gets the
// whole-second local stamp.
TEST(RAPaths, GetFileInfoDropsMillisecondsExceptForWindowsTargets) {
  testsupport::TempDir tmp;
  std::string path = tmp.Sub("f.txt");
  testsupport::WriteFile(path, "12345");
  std::string err;
  ASSERT_TRUE(platform::SetFileTime(path, 1700000000700, &err)) << err;
  TTimeStamp t;
  int64_t size = -1;
  ASSERT_TRUE(ra::GetFileInfo(path, "Win64", &t, &size));
  EXPECT_EQ(size, 5);
  EXPECT_EQ(t.Time % 1000, 700);
  ASSERT_TRUE(ra::GetFileInfo(path, "Win32", &t, &size));
  EXPECT_EQ(t.Time % 1000, 700);
  for (const char* p : {"OSX64", "iOSDevice64", "win64", ""}) {
    ASSERT_TRUE(ra::GetFileInfo(path, p, &t, &size));
    EXPECT_EQ(t.Time % 1000, 0) << p;
    EXPECT_EQ(t, ra::LocalTimeStampOf(1700000000000)) << p;
  }
  // A missing file fails and zeroes both outputs.
  EXPECT_FALSE(ra::GetFileInfo(tmp.Sub("missing"), "OSX64", &t, &size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(t, TTimeStamp{});
}

}  // namespace
