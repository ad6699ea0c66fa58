/*
 * Wall-clock and monotonic milliseconds, a sleep, and conversion between epoch milliseconds and
 * local calendar fields in the C library's local time zone.
 */
#include <time.h>

#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace platform {

int64_t NowEpochMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int64_t ms) {
  // Zero or negative durations return at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

LocalTime ToLocalTime(int64_t epochMs) {
  int64_t sec = epochMs / 1000, ms = epochMs % 1000;
  // Division truncates toward zero, so a negative remainder is folded back: -1 ms gives second -1
  // and millisecond 999.
  if (ms < 0) sec -= 1, ms += 1000;
  time_t t = static_cast<time_t>(sec);
  struct tm tm {};
  localtime_r(&t, &tm);
  LocalTime lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.millisecond = static_cast<int>(ms);
  return lt;
}

int64_t FromLocalTime(const LocalTime& local) {
  struct tm tm {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // -1 lets mktime decide whether daylight saving applies.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return static_cast<int64_t>(t) * 1000 + local.millisecond;
}

}  // namespace platform
