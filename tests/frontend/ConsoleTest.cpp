/*
 * Checks console text conversion under the POSIX C locale, where non-ASCII text is reduced to '?',
 * and the comma grouping of 64-bit integers. It then checks that switching the console to UTF-8
 * passes bytes through unchanged.
 */
#include "platform/Console.h"
#include "platform/Env.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Console, CLocaleConversionAndThousands) {
  if (testsupport::kOnWindows) GTEST_SKIP() << "the C locale is POSIX; Windows converts to its console code page";
  platform::SetEnv("LC_ALL", "C");
  platform::InitConsole();
  EXPECT_EQ(platform::ConsoleEncode("plain"), "plain");
  // Each multi-byte UTF-8 sequence becomes a single '?', whatever its length.
  EXPECT_EQ(platform::ConsoleEncode("h\xc3\xb6st \xe2\x82\xac \xf0\x9f\x98\x80"), "h?st ? ?");
  EXPECT_EQ(platform::ConsoleEncode("bad\xff\xc3"), "bad??");
  EXPECT_EQ(platform::FormatThousands(0), "0");
  EXPECT_EQ(platform::FormatThousands(999), "999");
  EXPECT_EQ(platform::FormatThousands(1000), "1,000");
  EXPECT_EQ(platform::FormatThousands(1234567), "1,234,567");
  EXPECT_EQ(platform::FormatThousands(-1234), "-1,234");
  // INT64_MIN has no positive counterpart in int64_t, so this checks that its magnitude is
  // formatted without negating it.
  EXPECT_EQ(platform::FormatThousands(INT64_MIN), "-9,223,372,036,854,775,808");
  platform::SetConsoleUtf8(true);
  EXPECT_EQ(platform::ConsoleEncode("h\xc3\xb6st"), "h\xc3\xb6st");
  // Reset to false so the UTF-8 setting does not carry into later tests in the same process.
  platform::SetConsoleUtf8(false);
}

}  // namespace
