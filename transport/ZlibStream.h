// zlib's streaming API for frame payloads: a deflater at the fastest level
// and an inflater that hands out its output piece by piece. Each keeps one
// z_stream for the connection and resets it per payload.
#pragma once

#include <cstddef>
#include <string>

struct z_stream_s;

class PayloadDeflater {
 public:
  PayloadDeflater();
  ~PayloadDeflater();
  PayloadDeflater(const PayloadDeflater&) = delete;
  PayloadDeflater& operator=(const PayloadDeflater&) = delete;
  // Appends the zlib stream of data to out.
  void Compress(const unsigned char* data, size_t size, std::string* out);

 private:
  z_stream_s* stream_;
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
