// The timespec pair of utimensat/futimens for a last-write time in
// milliseconds since the epoch; the access time is left alone.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace platform {

inline void WriteTimes(int64_t mtimeMs, struct timespec times[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  int64_t sec = mtimeMs / 1000, ms = mtimeMs % 1000;
  if (ms < 0) sec -= 1, ms += 1000;
  times[1].tv_sec = static_cast<time_t>(sec);
  times[1].tv_nsec = static_cast<long>(ms * 1000000);
}

}  // namespace platform
