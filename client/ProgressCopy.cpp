/*
 * Copies the content stream into the local file block by block, reporting progress and enforcing
 * the cap on content of no announced size.
 */
#include "client/ProgressCopy.h"

#include <algorithm>
#include <vector>

#include "client/RAClientBase.h"

namespace ra {
namespace {

constexpr int64_t kBlockSize = 16384;        // while the listener hears of every block
constexpr int64_t kQuietBlockSize = 1 << 19;  // once it does not: fewer, larger writes

}  // namespace

TCopyOutcome CopyWithProgress(TStream& content, TStream& file, int64_t size, int64_t unsizedCap,
                              const TProgressReport& report) {
  TCopyOutcome out;
  out.Code = copycode::kCancelFile;
  bool reporting = static_cast<bool>(report);
  const int64_t cap = size > 0 ? 0 : unsizedCap;
  // Buffer size: a size of -1 or 0 gives 16384 bytes, 100000 gives 100000, and 10 MB gives 524288.
  std::vector<char> buffer(static_cast<size_t>(std::clamp(size, kBlockSize, kQuietBlockSize)));
  for (;;) {
    const int64_t block = reporting ? kBlockSize : static_cast<int64_t>(buffer.size());
    int64_t want = size > 0 ? std::min(block, size - out.Copied) : block;
    // With a cap of 100 and 90 bytes copied, 11 are asked; receiving all 11 proves the content
    // goes past the cap.
    if (cap > 0) want = std::min(want, cap - out.Copied + 1);  // one byte past the cap tells
    const int64_t n = want > 0 ? content.Read(buffer.data(), want) : 0;
    if (cap > 0 && n > cap - out.Copied) {
      out.OverCap = true;
      return out;
    }
    if (n > 0 || (n == 0 && size == 0)) {
      if (n > 0 && file.Write(buffer.data(), n) != n) {
        out.WriteFailed = true;
        return out;
      }
      out.Copied += n;
      out.Code = copycode::kGoOn;
      if (reporting) {
        const int32_t answer = report(out.Copied);
        if (answer == copycode::kGoOnQuietly) {
          reporting = false;
        } else if (answer != copycode::kGoOn) {
          out.Code = answer;
          out.Stopped = true;
          return out;
        }
      }
    }
    // A read of nothing or less ends the copy, as does reaching the announced size; a merely short
    // read goes on.
    if (n <= 0 || out.Copied == size) return out;
  }
}

}  // namespace ra
