// Local time on Windows, through the system's time-zone rules.
#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace {

TEST(WindowsClock, LocalTimeRoundTripsAndNormalises) {
  // Both sides of the usual daylight-saving changes, leap days, the epoch.
  const int64_t times[] = {0, 951782400000, 1711846800500, 1711850400999, 1729990800000, 1735689599999,
                           4102444800000};
  for (int64_t t : times) {
    platform::LocalTime local = platform::ToLocalTime(t);
    EXPECT_EQ(platform::FromLocalTime(local), t) << t;
  }
  platform::LocalTime leap = platform::ToLocalTime(951782400000);  // 2000-02-29 00:00 UTC
  platform::LocalTime next = leap;
  next.day += 1;
  EXPECT_EQ(platform::FromLocalTime(next) - platform::FromLocalTime(leap), 86400000);
  // Fields beyond their range carry over as mktime's do.
  platform::LocalTime december{2023, 12, 31, 12, 0, 0, 0};
  platform::LocalTime thirteenth{2023, 13, 0, 12, 0, 0, 0};
  EXPECT_EQ(platform::FromLocalTime(thirteenth), platform::FromLocalTime(december));
  platform::LocalTime minutes{2024, 1, 1, 0, 90, 0, 0};
  platform::LocalTime carried{2024, 1, 1, 1, 30, 0, 0};
  EXPECT_EQ(platform::FromLocalTime(minutes), platform::FromLocalTime(carried));
}

}  // namespace
