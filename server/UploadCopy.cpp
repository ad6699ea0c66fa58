/*
 * Copies an upload from the client's stream into the file in blocks, reporting the running total
 * after each block while a callback is present and its answer lets the copy go on.
 */
#include "server/UploadCopy.h"

#include <algorithm>
#include <string>
#include <vector>

namespace srv {

namespace {

constexpr int64_t kBlockSize = 16384;         // while the client hears of every block
constexpr int64_t kQuietBlockSize = 1 << 19;  // once it does not: fewer, larger writes

}  // namespace

TCopyResult CopyUpload(TStream& in, TStream& out, int64_t size, const TClientCallback& callback) {
  TCopyResult result;
  bool reporting = static_cast<bool>(callback);
  // The buffer is size clamped to 16 KiB to 512 KiB; e.g. size 0 (unknown length) gives 16 KiB, so
  // quiet copies of unknown length keep 16 KiB blocks.
  std::vector<char> buffer(static_cast<size_t>(std::clamp(size, kBlockSize, kQuietBlockSize)));
  for (;;) {
    int64_t want = reporting ? kBlockSize : static_cast<int64_t>(buffer.size());
    // E.g. with size 40000 and 32768 bytes copied, want becomes 7232; once Total reaches size it
    // is 0 and the loop ends.
    if (size > 0) want = std::min(want, size - result.Total);
    if (want <= 0) break;
    int64_t n = in.Read(buffer.data(), want);
    if (n <= 0) break;
    if (out.Write(buffer.data(), n) != n) {
      result.End = TCopyEnd::WriteFailed;
      return result;
    }
    result.Total += n;
    if (!reporting) continue;
    int answer = AnswerCode(callback(nlohmann::json(std::to_string(result.Total))));
    if (answer == kAnswerQuiet) {
      reporting = false;
    } else if (answer != kAnswerGoOn) {
      result.End = answer == kAnswerStop ? TCopyEnd::Cancelled : TCopyEnd::Stopped;
      return result;
    }
  }
  // Only a known size with nothing read is NoData; an unknown size with an empty stream ends
  // normally.
  if (size != 0 && result.Total == 0) result.End = TCopyEnd::NoData;
  return result;
}

}  // namespace srv
