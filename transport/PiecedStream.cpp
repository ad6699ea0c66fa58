/*
 * Serves reads from the held bytes, then refills them from the next-piece callback until the
 * callback reports no more. The position counts every byte returned, which lets Seek answer
 * queries about the current offset.
 */
#include "transport/PiecedStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

PiecedStream::PiecedStream(std::string held, bool more, NextPiece next)
    : held_(std::move(held)), more_(more), next_(std::move(next)) {}

int64_t PiecedStream::Read(void* buffer, int64_t count) {
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  // A refill can return an empty piece that still reports more, and the loop just asks again. A
  // short result therefore means the pieces have run out.
  while (done < count) {
    if (heldPos_ < held_.size()) {
      size_t n = std::min(static_cast<size_t>(count - done), held_.size() - heldPos_);
      std::memcpy(out + done, held_.data() + heldPos_, n);
      heldPos_ += n;
      done += static_cast<int64_t>(n);
      continue;
    }
    if (!more_ || !next_) break;
    held_.clear();
    heldPos_ = 0;
    // The callback overwrites held_ in place. Its return value decides whether it is asked again.
    more_ = next_(&held_);
  }
  position_ += done;
  return done;
}

int64_t PiecedStream::Seek(int64_t offset, SeekOrigin origin) {
  if (origin == SeekOrigin::Current && offset == 0) return position_;
  if (origin == SeekOrigin::Begin && offset == position_) return position_;
  return -1;
}

bool PiecedStream::ReadRest(std::string* all, size_t limit) {
  char chunk[65536];
  for (int64_t n; (n = Read(chunk, sizeof chunk)) > 0;) {
    // Computes the room left without underflow, even when all already exceeds the limit. On false,
    // the bytes read before the refused chunk stay in all.
    if (static_cast<size_t>(n) > limit - std::min(limit, all->size())) return false;
    all->append(chunk, static_cast<size_t>(n));
  }
  return true;
}
