// Whether a connection's large payloads are worth deflating, judged from what
// sending them costs. Deflating pays while the link is slower than the
// deflater; on a fast link (loopback, a LAN) the deflater is the limit and
// payloads go faster as they are. The policy starts deflating and judges
// windows of kWindowBytes of large payloads:
// - deflating: when the time spent deflating exceeds what the bytes saved
//   could at most have taken on the link (the time the connection waited in
//   reads and writes per byte sent bounds that from above), it tries sending
//   as they are;
// - sending as they are: it goes back to deflating when that is slower per
//   byte than the last deflating window, or when the waits show a link that
//   the saving would clearly pay for. A lost try makes the next one wait 1,
//   2, 4 ... up to kMaxPause deflating windows; a won one lasts kRawStretch
//   bytes, then a deflating window checks again, and each check that keeps
//   sending as they are doubles the stretch, up to kMaxRawStretch.
// Payloads whose sample shows they do not shrink are not judged here (the
// deflater passes them on its own). The policy keeps no clock: callers pass
// times in nanoseconds of a steady clock.
#pragma once

#include <cstddef>
#include <cstdint>

class CompressionPolicy {
 public:
  static constexpr size_t kWindowBytes = 8u << 20;
  // A deflating window is judged only when this much of it was deflated.
  static constexpr size_t kMinDeflated = 1u << 20;
  static constexpr size_t kRawStretch = 64u << 20;
  static constexpr size_t kMaxRawStretch = 1u << 30;
  static constexpr int kMaxPause = 16;

  // One large payload sent.
  struct Payload {
    size_t size = 0;
    size_t wire = 0;        // the bytes it took in its frame
    bool deflated = false;  // whether the deflater ran over all of it
    int64_t deflateNs = 0;  // time spent in the deflater
    int64_t startNs = 0;    // when its sending began
    int64_t endNs = 0;      // when its frame was written
  };

  bool Deflating() const { return deflating_; }
  void Sent(const Payload& payload);
  // Time the connection spent in reads and writes of the link.
  void Waited(int64_t ns) { waitNs_ += ns; }

 private:
  void JudgeDeflating(double wallPerByte);
  void JudgeRaw(double wallPerByte);

  bool deflating_ = true;
  // The window; waits between windows count to the next one.
  int64_t windowStart_ = 0;
  size_t size_ = 0, wire_ = 0, deflatedIn_ = 0, deflatedOut_ = 0;
  int64_t deflateNs_ = 0, waitNs_ = 0;
  // What the last judged deflating window showed.
  double deflateNsPerByte_ = 0, ratio_ = 1, deflatingWallPerByte_ = 0;
  int pause_ = 0, nextPause_ = 1;
  size_t rawLeft_ = 0;
  size_t stretch_ = kRawStretch;
  bool checking_ = false;  // the deflating window after a stretch
};
