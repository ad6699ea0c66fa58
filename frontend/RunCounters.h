// The run's counters, shared by the driver and the console listeners. The
// program works on one thread (server callbacks arrive inside the call that
// waits for them), so the counters need no lock.
#pragma once

#include <cstdint>

struct TRunCounters {
  int32_t CopiedFiles = 0;
  int64_t CopiedBytes = 0;
  int32_t DeletedFiles = 0;
  int32_t DeletedDirs = 0;
  int32_t CopyErrors = 0;
  // Only for what a terminal shows (the progress and statistics lines):
  int32_t Skipped = 0;    // existing destinations kept (-k)
  int32_t UpToDate = 0;   // files left alone because they were already the same
  int64_t StartTime = 0;  // steady-clock milliseconds when the phase began
};

// The process-wide counters.
TRunCounters& RunCounters();
// Sets all counters to zero and starts the phase's clock; called before
// every phase that prints a total.
void ResetCounters();
