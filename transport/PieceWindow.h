// How many pieces of a long value a reader keeps asked for ahead, at either
// end: one at first, doubled (as in TCP slow start) each time the reader
// had to wait for a piece it had asked ahead, up to kMaxPieces and to
// kMaxBytes of the largest piece seen so far. The pieces asked ahead are
// held in memory once they arrive, so the cap bounds that memory too.
#pragma once

#include <cstddef>
#include <cstdint>

class PieceWindow {
 public:
  static constexpr size_t kMaxPieces = 8;
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  // A wait this long on a millisecond clock is at least a millisecond: the
  // piece had not arrived yet.
  static constexpr int64_t kWaitedMs = 2;

  // The pieces to keep asked ahead now.
  size_t Size() const;
  // A piece of this many bytes arrived.
  void Seen(size_t bytes);
  size_t Largest() const { return largest_; }  // the largest piece seen so far
  // The reader waited waitedMs for a piece it had asked ahead.
  void Waited(int64_t waitedMs);

 private:
  size_t pieces_ = 1;
  size_t largest_ = 0;
};
