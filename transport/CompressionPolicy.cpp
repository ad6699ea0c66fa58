/*
 * Collects large payloads into a window. Once the window holds kWindowBytes, the judge for the
 * current mode decides whether to keep deflating, and the counters are cleared. Waited adds link
 * wait time to the same window, including waits that come between windows.
 */
#include "transport/CompressionPolicy.h"

#include <algorithm>

void CompressionPolicy::Sent(const Payload& payload) {
  if (size_ == 0) windowStart_ = payload.startNs;
  size_ += payload.size;
  wire_ += payload.wire;
  if (payload.deflated) {
    deflateNs_ += payload.deflateNs;
    deflatedIn_ += payload.size;
    deflatedOut_ += payload.wire;
  }
  if (size_ < kWindowBytes) return;
  // Wall time per byte of the window, from the first payload's start to the last payload's end;
  // e.g. 8 MiB sent in 80 ms gives about 9.5 ns per byte.
  const double wallPerByte = static_cast<double>(payload.endNs - windowStart_) / static_cast<double>(size_);
  if (deflating_) {
    JudgeDeflating(wallPerByte);
  } else {
    JudgeRaw(wallPerByte);
  }
  size_ = wire_ = deflatedIn_ = deflatedOut_ = 0;
  deflateNs_ = waitNs_ = 0;
}

void CompressionPolicy::JudgeDeflating(double wallPerByte) {
  if (deflatedIn_ < kMinDeflated) return;
  deflateNsPerByte_ = static_cast<double>(deflateNs_) / static_cast<double>(deflatedIn_);
  ratio_ = static_cast<double>(deflatedOut_) / static_cast<double>(deflatedIn_);
  deflatingWallPerByte_ = wallPerByte;
  const double linkNsPerByte = static_cast<double>(waitNs_) / static_cast<double>(std::max<size_t>(wire_, 1));
  // While a pause from a lost raw try counts down, raw is never chosen, whatever the numbers show.
  const bool raw = pause_ == 0 && deflateNsPerByte_ > (1 - ratio_) * linkNsPerByte;
  if (pause_ > 0) --pause_;
  stretch_ = checking_ && raw ? std::min(stretch_ * 2, kMaxRawStretch) : kRawStretch;
  checking_ = false;
  if (raw) {
    deflating_ = false;
    rawLeft_ = stretch_;
  }
}

void CompressionPolicy::JudgeRaw(double wallPerByte) {
  const double linkNsPerByte = static_cast<double>(waitNs_) / static_cast<double>(size_);
  if (wallPerByte > deflatingWallPerByte_ || (1 - ratio_) * linkNsPerByte > 2 * deflateNsPerByte_) {
    deflating_ = true;
    pause_ = nextPause_;
    nextPause_ = std::min(nextPause_ * 2, kMaxPause);
    return;
  }
  nextPause_ = 1;
  rawLeft_ -= std::min(rawLeft_, size_);
  if (rawLeft_ == 0) deflating_ = checking_ = true;
}
