// The window of pieces asked ahead: one at first, doubled by each wait for a
// piece, never past eight pieces nor past 8 MiB of the largest piece seen.
#include <gtest/gtest.h>

#include <vector>

#include "transport/PieceWindow.h"

namespace {

TEST(PieceWindow, GrowsOnlyWhileTheReaderWaitsAndStaysWithinItsCaps) {
  struct Case {
    const char* name;
    size_t piece;                  // the size of every piece seen
    std::vector<int64_t> waits;    // ms, one per piece asked ahead
    std::vector<size_t> expected;  // the window after each
  };
  const Case cases[] = {
      {"no wait keeps one", 512 * 1024, {0, 1, 0, 1}, {1, 1, 1, 1}},
      {"each wait doubles up to eight", 512 * 1024, {5, 0, 2, 40, 40, 40}, {2, 2, 4, 8, 8, 8}},
      {"large pieces: 8 MiB of them", 3u << 20, {5, 5, 5}, {2, 2, 2}},
      {"a piece past 8 MiB: one", 9u << 20, {5, 5}, {1, 1}},
      {"small pieces: eight", 1024, {9, 9, 9, 9}, {2, 4, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceWindow window;
    EXPECT_EQ(window.Size(), 1u);
    std::vector<size_t> sizes;
    for (int64_t wait : c.waits) {
      window.Waited(wait);
      window.Seen(c.piece);
      sizes.push_back(window.Size());
    }
    EXPECT_EQ(sizes, c.expected);
  }
}

}  // namespace
