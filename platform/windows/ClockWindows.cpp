// The clock on Windows: FILETIME (100 ns since 1601) for the wall clock, the
// tick count for time-outs, the time-zone rules of the system for local time.
#include <windows.h>

#include "platform/Clock.h"
#include "platform/windows/FileTime.h"

namespace platform {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date; months and days out
// of range carry over as mktime's do.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y += (m - 1) / 12;
  m = (m - 1) % 12 + 1;
  if (m <= 0) m += 12, y -= 1;
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int64_t NowEpochMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return FileTimeToEpochMs(ft);
}

int64_t MonotonicMs() { return static_cast<int64_t>(GetTickCount64()); }

void SleepMs(int64_t ms) {
  while (ms > 0) {
    DWORD step = ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms);
    Sleep(step);
    ms -= step;
  }
}

LocalTime ToLocalTime(int64_t epochMs) {
  FILETIME utc = EpochMsToFileTime(epochMs);
  SYSTEMTIME utcParts{}, local{};
  LocalTime lt;
  if (!FileTimeToSystemTime(&utc, &utcParts) || !SystemTimeToTzSpecificLocalTime(nullptr, &utcParts, &local))
    return lt;
  lt.year = local.wYear;
  lt.month = local.wMonth;
  lt.day = local.wDay;
  lt.hour = local.wHour;
  lt.minute = local.wMinute;
  lt.second = local.wSecond;
  lt.millisecond = local.wMilliseconds;
  return lt;
}

int64_t FromLocalTime(const LocalTime& local) {
  // Normalise first (a 13th month, a 61st minute) the way mktime does.
  int64_t ms = ((DaysFromCivil(local.year, local.month, local.day) * 24 + local.hour) * 60 + local.minute) * 60000 +
               int64_t{local.second} * 1000 + local.millisecond;
  FILETIME asFileTime = EpochMsToFileTime(ms);
  SYSTEMTIME localParts{}, utc{};
  if (!FileTimeToSystemTime(&asFileTime, &localParts)) return ms;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &localParts, &utc)) return ms;
  FILETIME utcFileTime;
  if (!SystemTimeToFileTime(&utc, &utcFileTime)) return ms;
  return FileTimeToEpochMs(utcFileTime);
}

}  // namespace platform
