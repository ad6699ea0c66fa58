/*
 * A function-local static holds the counters; resetting assigns a fresh value, then stamps
 * StartTime.
 */
#include "frontend/RunCounters.h"

#include "platform/Clock.h"

TRunCounters& RunCounters() {
  static TRunCounters counters;
  return counters;
}

void ResetCounters() {
  RunCounters() = TRunCounters();
  RunCounters().StartTime = platform::MonotonicMs();
}
