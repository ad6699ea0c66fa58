#include "frontend/RunCounters.h"

TRunCounters& RunCounters() {
  static TRunCounters counters;
  return counters;
}

void ResetCounters() { RunCounters() = TRunCounters(); }
