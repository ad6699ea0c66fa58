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
};

// The process-wide counters.
TRunCounters& RunCounters();
// Sets all five to zero; called before every phase that prints a total.
void ResetCounters();
