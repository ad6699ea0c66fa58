// A channel that plays back the fuzzer's input in small chunks and discards
// what is written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "transport/Channel.h"

class FuzzChannel : public Channel {
 public:
  FuzzChannel(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(void* buffer, size_t max) override {
    size_t n = std::min({max, size_ - pos_, size_t{61}});
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  void Write(const void*, size_t) override {}
  void Close() override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
