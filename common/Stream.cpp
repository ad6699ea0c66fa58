/*
 * TStream's GetSize, ReadFully and CopyFrom rely only on the virtual Read, Write and Seek.
 * TMemoryStream implements those over a std::string and a cursor that may stand past the string's
 * end.
 */
#include "common/Stream.h"

#include <algorithm>
#include <cstring>

int64_t TStream::GetSize() {
  // Saves the cursor so that measuring the size by seeking to the end leaves the position where it
  // was.
  int64_t pos = Seek(0, SeekOrigin::Current);
  if (pos < 0) return -1;
  int64_t end = Seek(0, SeekOrigin::End);
  Seek(pos, SeekOrigin::Begin);
  return end;
}

int64_t TStream::ReadFully(void* buffer, int64_t count) {
  int64_t done = 0;
  char* p = static_cast<char*>(buffer);
  while (done < count) {
    int64_t n = Read(p + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TStream::CopyFrom(TStream& source, int64_t bufferSize) {
  std::vector<char> buffer(static_cast<size_t>(bufferSize));
  int64_t total = 0;
  for (;;) {
    int64_t n = source.Read(buffer.data(), bufferSize);
    // A read of zero or less, whether end or failure, ends the copy and returns the total so far.
    if (n <= 0) return total;
    if (Write(buffer.data(), n) != n) return -1;
    total += n;
  }
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= data_.size()) return 0;
  size_t n = std::min(static_cast<size_t>(count), data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return static_cast<int64_t>(n);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t n = static_cast<size_t>(count);
  // resize fills any gap left by an earlier seek past the end with zero bytes.
  if (pos_ + n > data_.size()) data_.resize(pos_ + n);
  std::memcpy(data_.data() + pos_, buffer, n);
  pos_ += n;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? static_cast<int64_t>(pos_)
                                                                                 : static_cast<int64_t>(data_.size());
  int64_t target = base + offset;
  if (target < 0) return -1;
  pos_ = static_cast<size_t>(target);
  return target;
}
