// Slows password guessing: after a few wrong passwords from an address (a
// typo is free), further attempts from it are refused unchecked for a while
// that doubles with each failure (up to a ceiling); a right password clears
// the address.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class LoginThrottle {
 public:
  // freeFailures: failures without a wait; firstDelayMs: the wait after the
  // next one; maxDelayMs: the ceiling.
  explicit LoginThrottle(int freeFailures = 2, int64_t firstDelayMs = 250, int64_t maxDelayMs = 60000);

  // Milliseconds until address may try again; 0 when it may now.
  int64_t WaitFor(const std::string& address);
  void Failed(const std::string& address);
  void Succeeded(const std::string& address);

  // The host part of "host:port" ("[v6]:port" and "v6:port" too).
  static std::string HostOf(const std::string& peer);

 private:
  struct Entry {
    int failures = 0;
    int64_t until = 0;  // monotonic ms
  };
  void Prune(int64_t now);

  const int freeFailures_;
  const int64_t firstDelayMs_;
  const int64_t maxDelayMs_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};
