/*
 * Converts between TTimeStamp, calendar fields and the floating date-time through day counts and
 * milliseconds since midnight. DaysFromCivil and CivilFromDays are inverses of each other around 1
 * January 1970.
 */
#include "common/TimeStamp.h"

#include <cmath>

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counting years from March puts the leap day last, so 1 January 1970 becomes month 1 of year
  // 1969.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(yoe + era * 400 + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

}  // namespace

bool IsValidTimeStamp(TTimeStamp ts) { return ts.Date >= 1 && ts.Date <= kTSDateMax && ts.Time >= 0 && ts.Time < kMsPerDay; }

TTimeStamp TimeStampFromCivil(const TCivilTime& c) {
  TTimeStamp ts;
  // DaysFromCivil(1, 1, 1) is −719162, so 1 January of year 1 gets TSDate 1.
  ts.Date = static_cast<int32_t>(DaysFromCivil(c.Year, c.Month, c.Day) + kTSDateOfUnixEpoch);
  // 12:34:56.789 gives ((12·60 + 34)·60 + 56)·1000 + 789 = 45296789.
  ts.Time = ((c.Hour * 60 + c.Minute) * 60 + c.Second) * 1000 + c.Millisecond;
  return ts;
}

TCivilTime CivilFromTimeStamp(TTimeStamp ts) {
  TCivilTime c;
  CivilFromDays(static_cast<int64_t>(ts.Date) - kTSDateOfUnixEpoch, &c.Year, &c.Month, &c.Day);
  int32_t t = ts.Time;
  c.Millisecond = t % 1000;
  t /= 1000;
  c.Second = t % 60;
  t /= 60;
  c.Minute = t % 60;
  c.Hour = t / 60;
  return c;
}

TTimeStamp DateTimeToTimeStamp(double dateTime) {
  // Whole milliseconds since 30 December 1899; negative date-times count the
  // day backwards and the fraction forwards, as the date-time format defines.
  double days = std::trunc(dateTime);
  double fraction = std::fabs(dateTime - days);
  // For −1.25 the day is −1 and the fraction 0.25, so ms is 21600000 and TSDate is 693593: 29
  // December 1899, 06:00.
  int64_t ms = static_cast<int64_t>(std::llround(fraction * kMsPerDay));
  int64_t day = static_cast<int64_t>(days);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    day += 1;  // the next midnight, for either sign
  }
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(day + kTSDateDelta);
  ts.Time = static_cast<int32_t>(ms);
  return ts;
}

double TimeStampToDateTime(TTimeStamp ts) {
  double days = static_cast<double>(ts.Date) - kTSDateDelta;
  double fraction = static_cast<double>(ts.Time) / kMsPerDay;
  // Undoes the split: for a day before the base, the time of day is subtracted, so 693593 with
  // 21600000 gives −1.25.
  return days >= 0 ? days + fraction : days - fraction;
}

TTimeStamp TruncateToSeconds(TTimeStamp ts) {
  ts.Time -= ts.Time % 1000;
  return ts;
}

bool PlatformKeepsMilliseconds(const std::string& platformName) {
  return platformName == "Win32" || platformName == "Win64";
}

TTimeStamp TimeForPlatform(TTimeStamp ts, const std::string& platformName) {
  return PlatformKeepsMilliseconds(platformName) ? ts : TruncateToSeconds(ts);
}
