// Wall clock, local time and sleeping.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 1, month = 1, day = 1;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

int64_t NowEpochMs();        // wall clock, milliseconds since the Unix epoch (UTC)
int64_t MonotonicMs();       // steady clock for time-outs
void SleepMs(int64_t ms);
// UTC milliseconds to the local calendar time of this machine and back.
LocalTime ToLocalTime(int64_t epochMs);
int64_t FromLocalTime(const LocalTime& local);

}  // namespace platform
