/*
 * Works out the read-ahead depth: the doubled piece count, capped by how many of the largest
 * pieces fit into 8 MiB, and kept between 1 and 8.
 */
#include "transport/PieceWindow.h"

#include <algorithm>

size_t PieceWindow::Size() const {
  // For example, a largest piece of 3 MiB gives 2 pieces. Before any piece is seen, only the piece
  // cap applies.
  const size_t byBytes = largest_ > 0 ? kMaxBytes / largest_ : kMaxPieces;
  return std::clamp<size_t>(std::min(pieces_, byBytes), 1, kMaxPieces);
}

void PieceWindow::Seen(size_t bytes) { largest_ = std::max(largest_, bytes); }

void PieceWindow::Waited(int64_t waitedMs) {
  if (waitedMs >= kWaitedMs) pieces_ = std::min(pieces_ * 2, kMaxPieces);
}
