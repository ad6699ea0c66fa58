// zlib's streaming API for frame payloads: a deflater at the fastest level
// and an inflater that hands out its output piece by piece. Each keeps one
// z_stream for the connection and resets it per payload, so every payload is
// a whole zlib stream of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct z_stream_s;

class PayloadDeflater {
 public:
  // Payloads from this size on are sampled before they are compressed.
  static constexpr size_t kSampledFrom = 64 * 1024;
  static constexpr size_t kSampleBytes = 4096;
  // After a large payload that does not shrink, the following large payloads
  // of this many bytes travel as they are, unsampled; the count doubles with
  // each further such payload, up to kMaxSkip, and starts over when one
  // shrinks.
  static constexpr size_t kMinSkip = 1u << 20;
  static constexpr size_t kMaxSkip = 8u << 20;

  PayloadDeflater();
  ~PayloadDeflater();
  PayloadDeflater(const PayloadDeflater&) = delete;
  PayloadDeflater& operator=(const PayloadDeflater&) = delete;
  // Shrunk: the zlib stream of data, shorter than data, appended to out.
  // Otherwise out is unchanged: NotSmaller when the stream would not be
  // shorter; Passed when a large payload's sample (kSampleBytes from its
  // middle) shrinks by less than an eighth, or while large payloads are
  // skipped.
  enum class Result { Shrunk, NotSmaller, Passed };
  Result Compress(const unsigned char* data, size_t size, std::string* out);

 private:
  bool Deflate(const unsigned char* data, size_t size, unsigned char* out, size_t outMax, size_t* produced);
  bool SampleShrinks(const unsigned char* data, size_t size);
  void Skip();

  z_stream_s* stream_;
  std::vector<unsigned char> sample_;  // the sample's output
  size_t skipLeft_ = 0;                // bytes of large payloads still to pass as they are
  size_t nextSkip_ = kMinSkip;
};

class PayloadInflater {
 public:
  enum class Status { More, End, Corrupt };
  PayloadInflater();
  ~PayloadInflater();
  PayloadInflater(const PayloadInflater&) = delete;
  PayloadInflater& operator=(const PayloadInflater&) = delete;
  // Starts a new zlib stream.
  void Reset();
  // Inflates from *in (advancing it and *inSize) into out; *produced is the
  // count written. More: the stream goes on; End: it is complete.
  Status Inflate(const unsigned char** in, size_t* inSize, unsigned char* out, size_t outMax, size_t* produced);

 private:
  z_stream_s* stream_;
};
