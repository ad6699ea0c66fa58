// The copy loop of a download: the server's content read block by block
// into the local file, the listener told the bytes copied after each block
// and its answer obeyed (go on, go on without more reports, or stop).
// Blocks are small while the listener hears of each one and larger once it
// does not. Never more than the announced size is read, and content of no
// announced size is capped, so a server cannot fill the disk.
#pragma once

#include <cstdint>
#include <functional>

#include "common/Stream.h"

namespace ra {

// The listener's answer (a copycode) to the bytes copied so far.
using TProgressReport = std::function<int32_t(int64_t copied)>;

struct TCopyOutcome {
  int64_t Copied = 0;
  // kGoOn once content arrived (or an empty file was reported); kCancelFile
  // when none did; else the answer that stopped the copy.
  int32_t Code = 3;
  bool Stopped = false;      // an answer other than go on ended the copy
  bool OverCap = false;      // content of no announced size went past the cap
  bool WriteFailed = false;  // the local file took fewer bytes than given
};

// Copies content into file. size is the announced size (0 for an empty
// file, -1 when unknown); unsizedCap the most taken when size is not above
// 0 (0: no cap). report may be empty (no listener). An empty file gets one
// report with 0 copied.
TCopyOutcome CopyWithProgress(TStream& content, TStream& file, int64_t size, int64_t unsizedCap,
                              const TProgressReport& report);

}  // namespace ra
