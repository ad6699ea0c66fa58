/*
 * Tests the helpers that append, strip and parse a '.__RA<number>' marker on file names, and the
 * exception type that carries an error text and number. It also tests the path splitters that cut
 * at the last '/' or '\\', and the trimming of time stamps to whole seconds for platforms other
 * than Windows.
 */
#include "common/MarkedNames.h"
#include "common/PathNames.h"
#include "common/RAException.h"
#include "common/TimeStamp.h"

#include <gtest/gtest.h>

namespace {

TEST(MarkedNames, MakeRemoveAndReadBack) {
  EXPECT_EQ(MakeMarkedName("app.zip", 1234), "app.zip.__RA1234");
  // -1 is written as '*', while other negative numbers keep their digits.
  EXPECT_EQ(MakeMarkedName("app.zip", -1), "app.zip.__RA*");
  EXPECT_EQ(MakeMarkedName("app.zip", -5), "app.zip.__RA-5");
  EXPECT_EQ(MakeMarkedName("big", 5000000000LL), "big.__RA5000000000");

  EXPECT_EQ(RemoveMarker("dir\\app.zip.__RA1234"), "dir\\app.zip");
  EXPECT_EQ(RemoveMarker("app.zip.__RA*"), "app.zip");
  EXPECT_EQ(RemoveMarker("app.zip.__ra12"), "app.zip.__ra12");  // exact case only
  EXPECT_EQ(RemoveMarker("app.zip"), "app.zip");
  EXPECT_EQ(RemoveMarker("dir.__RA1\\file"), "dir.__RA1\\file");  // the dot must follow the last separator

  struct Case {
    const char* name;
    int64_t number;
  } cases[] = {
      {"a.__RA1234", 1234}, {"a.__RA-3", -3},          {"a.__RA", -1},          {"a.__RA*", -1},
      {"a.__RAx1", -1},     {"a.__RA2147483647", 2147483647}, {"a.__RA2147483648", -1}, {"a.zip", -1},
      {"noext", -1},        {"c:.__RA7", 7},           {"a.__RA99999999999999999999", -1},
  };
  // -1 is the answer for anything unreadable: a missing or non-numeric suffix, or a value past
  // INT32_MAX such as 2147483648, even though MakeMarkedName accepts 64-bit numbers. So a '*'
  // marker and a bad name give the same result, while "c:.__RA7" still parses.
  for (const auto& c : cases) EXPECT_EQ(GetMarkerNumber(c.name), c.number) << c.name;
  EXPECT_EQ(GetMarkerNumber(MakeMarkedName("x.ipa", 65536)), 65536);
}

TEST(TRAException, CarriesTextAndNumberWithAnEmptyMessage) {
  try {
    throw TRAException("Unable to delete file: x", 17);
  } catch (const std::exception& e) {
    // The text is not passed to std::exception, so what() is empty and the message has to be read
    // from FLastError after a dynamic_cast.
    EXPECT_STREQ(e.what(), "");
    EXPECT_EQ(ErrorTypeName(e), "TRAException");
    auto& ra = dynamic_cast<const TRAException&>(e);
    EXPECT_EQ(ra.FLastError, "Unable to delete file: x");
    EXPECT_EQ(ra.FLastErrNo, 17);
  }
}

}  // namespace

namespace {

TEST(PathNames, SplitAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* keeping;
    const char* dropping;
    const char* name;
  } cases[] = {
      {"a/b/c.txt", "a/b/", "a/b", "c.txt"},
      {"C:\\x\\y.dll", "C:\\x\\", "C:\\x", "y.dll"},
      {"a\\b/c", "a\\b/", "a\\b", "c"},
      {"plain", "", "", "plain"},
      {"dir/", "dir/", "dir", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The two directory forms differ only by the trailing separator. With no separator both are
    // empty and the whole path is the name.
    EXPECT_EQ(DirectoryKeepingSeparator(c.path), c.keeping);
    EXPECT_EQ(DirectoryDroppingSeparator(c.path), c.dropping);
    EXPECT_EQ(FileNameOf(c.path), c.name);
  }
  EXPECT_EQ(FileNameOf("a\\b", "/"), "a\\b");  // POSIX names may hold a backslash
}

TEST(PlatformTimes, OnlyWindowsSessionsKeepMilliseconds) {
  const TTimeStamp ts{738000, 45296789};
  // Only the exact, case-sensitive names Win32 and Win64 keep the milliseconds. Every other
  // string, including "win64" and the empty one, truncates the second field to a multiple of 1000,
  // so 45296789 becomes 45296000.
  EXPECT_EQ(TimeForPlatform(ts, "Win32"), ts);
  EXPECT_EQ(TimeForPlatform(ts, "Win64"), ts);
  for (const char* other : {"OSX64", "Linux64", "win64", ""}) {
    EXPECT_EQ(TimeForPlatform(ts, other), (TTimeStamp{738000, 45296000})) << other;
  }
}

}  // namespace
