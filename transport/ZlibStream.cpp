/*
 * Compresses and inflates frame payloads through one z_stream per object, reset for each payload.
 * Compress deflates small payloads straight into out with room for one byte less than the input,
 * so only a real saving is kept. Large payloads are first tested on a sample, and each failure
 * makes the following large payloads pass unsampled for a doubling number of bytes. Inflate takes
 * one bounded step per call, leaving the looping and the Reset between payloads to the caller.
 */
#include "transport/ZlibStream.h"

#include <algorithm>
#include <climits>
#include <new>

#include <zlib.h>

namespace {
// zlib counts in unsigned int: larger pieces go in several calls.
constexpr size_t kMaxStep = UINT_MAX / 2;

z_stream_s* NewStream() {
  auto* stream = new z_stream_s();
  stream->zalloc = Z_NULL;
  stream->zfree = Z_NULL;
  stream->opaque = Z_NULL;
  return stream;
}
}  // namespace

PayloadDeflater::PayloadDeflater() : stream_(NewStream()) {
  if (deflateInit(stream_, Z_BEST_SPEED) != Z_OK) {
    delete stream_;
    throw std::bad_alloc();
  }
}

PayloadDeflater::~PayloadDeflater() {
  deflateEnd(stream_);
  delete stream_;
}

PayloadDeflater::Result PayloadDeflater::Compress(const unsigned char* data, size_t size, std::string* out) {
  if (size == 0) return Result::NotSmaller;
  const bool large = size >= kSampledFrom;
  // While skipping, whole payloads pass and their sizes are counted off: with 1 MiB left, a 256
  // KiB payload leaves 768 KiB.
  if (large && skipLeft_ > 0) {
    skipLeft_ -= std::min(skipLeft_, size);
    return Result::Passed;
  }
  // The sample comes from the middle: for a 64 KiB payload it starts at (65536 - 4096) / 2 =
  // 30720.
  if (large && !SampleShrinks(data + (size - kSampleBytes) / 2, kSampleBytes)) {
    Skip();
    return Result::Passed;
  }
  const size_t start = out->size();
  // An output limit of size - 1 makes Deflate fail unless the stream is strictly shorter than the
  // input.
  out->resize(start + size - 1);
  size_t produced = 0;
  if (!Deflate(data, size, reinterpret_cast<unsigned char*>(out->data() + start), size - 1, &produced)) {
    out->resize(start);
    if (large) Skip();
    return Result::NotSmaller;
  }
  out->resize(start + produced);
  // A large payload that shrinks restarts the back-off at its smallest step.
  if (large) nextSkip_ = kMinSkip;
  return Result::Shrunk;
}

// One whole zlib stream of data into at most outMax bytes; false when it
// does not fit.
bool PayloadDeflater::Deflate(const unsigned char* data, size_t size, unsigned char* out, size_t outMax,
                              size_t* produced) {
  deflateReset(stream_);
  stream_->next_in = const_cast<unsigned char*>(data);
  stream_->next_out = out;
  size_t inLeft = size, outLeft = outMax;
  for (;;) {
    const size_t inStep = std::min(inLeft, kMaxStep);
    const size_t outStep = std::min(outLeft, kMaxStep);
    stream_->avail_in = static_cast<unsigned>(inStep);
    stream_->avail_out = static_cast<unsigned>(outStep);
    // Z_FINISH is passed only with the last piece of input, so input beyond kMaxStep is fed over
    // several calls.
    const int status = deflate(stream_, inStep == inLeft ? Z_FINISH : Z_NO_FLUSH);
    const size_t used = inStep - stream_->avail_in, made = outStep - stream_->avail_out;
    inLeft -= used;
    outLeft -= made;
    if (status == Z_STREAM_END) {
      *produced = outMax - outLeft;
      return true;
    }
    // Running out of output before the stream ends means the result does not fit; a call that
    // neither takes nor makes bytes cannot progress.
    if (status == Z_STREAM_ERROR || outLeft == 0 || (used == 0 && made == 0)) return false;
  }
}

bool PayloadDeflater::SampleShrinks(const unsigned char* data, size_t size) {
  // For 4096 sampled bytes the output must fit in 3584, a saving of at least an eighth.
  const size_t most = size - size / 8;
  sample_.resize(most);
  size_t produced = 0;
  return Deflate(data, size, sample_.data(), most, &produced);
}

void PayloadDeflater::Skip() {
  skipLeft_ = nextSkip_;
  // Skips grow 1, 2, 4, then stay at 8 MiB.
  nextSkip_ = std::min(nextSkip_ * 2, kMaxSkip);
}

PayloadInflater::PayloadInflater() : stream_(NewStream()) {
  if (inflateInit(stream_) != Z_OK) {
    delete stream_;
    throw std::bad_alloc();
  }
}

PayloadInflater::~PayloadInflater() {
  inflateEnd(stream_);
  delete stream_;
}

void PayloadInflater::Reset() { inflateReset(stream_); }

PayloadInflater::Status PayloadInflater::Inflate(const unsigned char** in, size_t* inSize, unsigned char* out,
                                                 size_t outMax, size_t* produced) {
  const size_t inStep = *inSize < kMaxStep ? *inSize : kMaxStep;
  const size_t outStep = outMax < kMaxStep ? outMax : kMaxStep;
  stream_->next_in = const_cast<unsigned char*>(*in);
  stream_->avail_in = static_cast<unsigned>(inStep);
  stream_->next_out = out;
  stream_->avail_out = static_cast<unsigned>(outStep);
  const int status = inflate(stream_, Z_NO_FLUSH);
  const size_t used = inStep - stream_->avail_in;
  *in += used;
  *inSize -= used;
  *produced = outStep - stream_->avail_out;
  if (status == Z_STREAM_END) return Status::End;
  // Z_BUF_ERROR only means no progress with these buffers, so the caller may retry with more input
  // or room.
  if (status == Z_OK || status == Z_BUF_ERROR) return Status::More;
  return Status::Corrupt;
}
