// A channel for byte-exact tests: records what the client writes and plays
// back a scripted server answer, in chunks of at most chunk bytes.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "transport/Channel.h"

class ScriptChannel : public Channel {
 public:
  explicit ScriptChannel(std::string incoming = {}, size_t chunk = SIZE_MAX)
      : incoming_(std::move(incoming)), chunk_(chunk) {}
  size_t Read(void* buffer, size_t max) override {
    size_t n = std::min({max, chunk_, incoming_.size() - pos_});
    std::memcpy(buffer, incoming_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  void Write(const void* data, size_t size) override {
    written.append(static_cast<const char*>(data), size);
    ++writes;
  }
  void Close() override { closed = true; }
  void Append(const std::string& more) { incoming_ += more; }
  size_t Unread() const { return incoming_.size() - pos_; }

  std::string written;
  int writes = 0;
  bool closed = false;

 private:
  std::string incoming_;
  size_t pos_ = 0;
  size_t chunk_;
};

// Bytes from a list of values, for readable expectations.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}
