#include "transport/ZlibStream.h"

#include <climits>
#include <new>
#include <stdexcept>

#include <zlib.h>

namespace {
constexpr size_t kOutStep = 64 * 1024;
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

void PayloadDeflater::Compress(const unsigned char* data, size_t size, std::string* out) {
  deflateReset(stream_);
  stream_->next_in = const_cast<unsigned char*>(data);
  size_t left = size;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const size_t step = left < kMaxStep ? left : kMaxStep;
    stream_->avail_in = static_cast<unsigned>(step);
    const size_t start = out->size();
    out->resize(start + kOutStep);
    stream_->next_out = reinterpret_cast<unsigned char*>(out->data() + start);
    stream_->avail_out = static_cast<unsigned>(kOutStep);
    status = deflate(stream_, step == left ? Z_FINISH : Z_NO_FLUSH);
    out->resize(out->size() - stream_->avail_out);
    left -= step - stream_->avail_in;
    if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
  }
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
  if (status == Z_OK || status == Z_BUF_ERROR) return Status::More;
  return Status::Corrupt;
}
