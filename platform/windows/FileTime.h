// FILETIME (100 ns units since 1601) to and from milliseconds since the epoch.
#pragma once

#include <windows.h>

#include <cstdint>

namespace platform {

constexpr int64_t kEpochIn100ns = 116444736000000000LL;  // 1970-01-01 as a FILETIME

inline int64_t FileTimeToEpochMs(const FILETIME& ft) {
  ULARGE_INTEGER value;
  value.LowPart = ft.dwLowDateTime;
  value.HighPart = ft.dwHighDateTime;
  return (static_cast<int64_t>(value.QuadPart) - kEpochIn100ns) / 10000;
}

inline FILETIME EpochMsToFileTime(int64_t epochMs) {
  ULARGE_INTEGER value;
  value.QuadPart = static_cast<ULONGLONG>(epochMs * 10000 + kEpochIn100ns);
  FILETIME ft;
  ft.dwLowDateTime = value.LowPart;
  ft.dwHighDateTime = value.HighPart;
  return ft;
}

}  // namespace platform
