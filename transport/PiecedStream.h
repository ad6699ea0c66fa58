// A stream whose bytes arrive in pieces: those already held (the part that
// came in a row) first, then piece after piece from a next-piece function
// until it says no more follow. Both ends read long values this way: the
// client its result streams, the server the client's in-streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/Stream.h"

class PiecedStream : public TStream {
 public:
  // Replaces piece with the next bytes; returns true when more follow.
  using NextPiece = std::function<bool(std::string* piece)>;

  PiecedStream(std::string held, bool more, NextPiece next);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  // Only tells the position (offset 0 from the current one, or the position
  // itself from the start); -1 for anything else.
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  // Reads everything left into all; false as soon as it would pass limit bytes.
  bool ReadRest(std::string* all, size_t limit);
  // The value is said to hold total bytes in all: a stream that asks for
  // pieces ahead asks for none past it (a hint; the reader still gets
  // whatever the value holds).
  virtual void ExpectSize(int64_t /*total*/) {}

 private:
  std::string held_;
  size_t heldPos_ = 0;
  bool more_;
  NextPiece next_;
  int64_t position_ = 0;
};
