// The protocol's time stamp: TSDate, days since 1 January of year 1 counted
// from 1, and TSTime, milliseconds since midnight, both in local time. Also
// the date-time value of the listener interfaces (days since 30 December
// 1899, the fraction of a day being the time of day). Pure calendar
// arithmetic; reading the clock or a file's time belongs to platform/.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kTSDateDelta = 693594;  // TSDate of 30 December 1899
constexpr int32_t kTSDateOfUnixEpoch = 719163;  // TSDate of 1 January 1970
constexpr int32_t kMsPerDay = 86400000;

struct TTimeStamp {
  int32_t Date = 0;  // TSDate
  int32_t Time = 0;  // TSTime
  bool operator==(const TTimeStamp&) const = default;
};

// A calendar time without a zone; month 1..12, day 1..31.
struct TCivilTime {
  int Year = 1, Month = 1, Day = 1;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

constexpr int32_t kTSDateMax = 3652059;  // TSDate of 31 December 9999

// False for a date outside years 1 to 9999 or a time outside one day.
bool IsValidTimeStamp(TTimeStamp ts);

TTimeStamp TimeStampFromCivil(const TCivilTime& civil);
// The time stamp must be valid.
TCivilTime CivilFromTimeStamp(TTimeStamp ts);

// Rounded to the nearest millisecond.
TTimeStamp DateTimeToTimeStamp(double dateTime);
double TimeStampToDateTime(TTimeStamp ts);

// The same time with its milliseconds set to zero.
TTimeStamp TruncateToSeconds(TTimeStamp ts);

// A session whose platform is exactly "Win32" or "Win64" keeps the
// milliseconds of file times; every other platform has whole seconds.
bool PlatformKeepsMilliseconds(const std::string& platformName);
// The time as a session of that platform stores and reports it.
TTimeStamp TimeForPlatform(TTimeStamp ts, const std::string& platformName);
