// Paths where Windows differs: drive letters, UNC shares, the extended form.
#include <gtest/gtest.h>

#include <string>

#include "client/RAPaths.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace {

// One input and its expected output, for the table-driven tests below.
struct PathCase {
  std::string input;
  std::string expected;
};

// A drive letter becomes a lower-case "<letter>__drive" folder, and separators become backslashes.
// "C:" alone gains a trailing separator, and drive-relative "C:rel" maps like "C:\\rel". Share and
// relative paths pass through unchanged.
TEST(WindowsPaths, MapDrivePathOfLocalPaths) {
  const PathCase cases[] = {
      {"C:\\Users\\me\\a.txt", "c__drive\\Users\\me\\a.txt"},
      {"d:/proj/src/main.cpp", "d__drive\\proj\\src\\main.cpp"},
      {"C:", "c__drive\\"},
      {"C:rel\\x", "c__drive\\rel\\x"},
      {"\\\\srv\\share\\x", "\\\\srv\\share\\x"},
      {"rel\\x", "rel\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ra::MapDrivePath(c.input), c.expected) << c.input;
}

TEST(WindowsPaths, RemoteDirOfDrivePaths) {
  EXPECT_EQ(ra::RemoteDirOf("C:\\proj\\src\\a.c"), "c__drive\\proj\\src\\");
  EXPECT_EQ(ra::RemoteDirOf("E:\\a.c"), "e__drive\\");
  // ".." is folded before the directory is taken, so "proj\\.." disappears.
  EXPECT_EQ(ra::RemoteDirOf("C:\\proj\\..\\other\\a.c"), "c__drive\\other\\");
}

// A path with a drive is kept, with "/" turned into "\\". Relative and root-relative paths go
// under sysRoot, with ".." folded, and an empty path stays empty.
TEST(WindowsPaths, LocalDestinationIsGivenDriveOrBelowSysroot) {
  const std::string sysRoot = "C:\\Sys\\Root\\";
  const PathCase cases[] = {
      {"D:\\out\\file.bin", "D:\\out\\file.bin"},
      {"d:/out/file.bin", "d:\\out\\file.bin"},
      {"out\\file.bin", "C:\\Sys\\Root\\out\\file.bin"},
      {"out/sub/../file.bin", "C:\\Sys\\Root\\out\\file.bin"},
      {"\\out\\file.bin", "C:\\Sys\\Root\\out\\file.bin"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ra::ToLocalDestPath(sysRoot, c.input), c.expected) << c.input;
}

// A path is absolute only with a drive plus a root, or as a share; "C:a" and "\\a" are not.
TEST(WindowsPaths, AbsolutePathsNeedADriveAndRootOrAShare) {
  const std::pair<std::string, bool> cases[] = {
      {"C:\\a", true},   {"c:/a", true},     {"\\\\srv\\share\\a", true}, {"\\\\?\\C:\\a", true},
      {"C:a", false},    {"\\a", false},     {"a\\b", false},             {"", false},
  };
  for (const auto& [path, absolute] : cases) EXPECT_EQ(platform::IsAbsolutePath(path), absolute) << path;
}

// The path is normalised before the prefix is added, and a "\\\\.\\" device path is kept as it is.
TEST(WindowsPaths, ExtendedFormIsFullAndNormal) {
  const PathCase cases[] = {
      {"C:\\a\\b", "\\\\?\\C:\\a\\b"},
      {"C:/a/./b/../c", "\\\\?\\C:\\a\\c"},
      {"\\\\srv\\share\\dir\\f", "\\\\?\\UNC\\srv\\share\\dir\\f"},
      {"\\\\?\\C:\\already", "\\\\?\\C:\\already"},
      {"\\\\.\\pipe\\name", "\\\\.\\pipe\\name"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MakeExtendedPath(c.input), c.expected) << c.input;
  // A relative path is taken from the current directory.
  std::string here = platform::GetCurrentDir();
  // The trailing separator is dropped, as at a drive root like "C:\\", so the join below does not
  // double it.
  if (!here.empty() && here.back() == '\\') here.pop_back();
  EXPECT_EQ(platform::MakeExtendedPath("sub\\f.txt"), platform::WindowsExtendedPath(here + "\\sub\\f.txt"));
}

}  // namespace
