/*
 * For each address, a map guarded by one mutex holds a failure count and a monotonic deadline.
 * Failed raises the count and, once it passes freeFailures_, sets a deadline that doubles with
 * each further failure. WaitFor reports the time left until that deadline, and Succeeded forgets
 * the address. Pruning keeps the map at no more than kMaxAddresses entries.
 */
#include "server/LoginThrottle.h"

#include <algorithm>

#include "platform/Clock.h"

namespace {
constexpr size_t kMaxAddresses = 4096;  // beyond it, entries whose wait is over go
}

LoginThrottle::LoginThrottle(int freeFailures, int64_t firstDelayMs, int64_t maxDelayMs)
    : freeFailures_(freeFailures), firstDelayMs_(firstDelayMs), maxDelayMs_(maxDelayMs) {}

int64_t LoginThrottle::WaitFor(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end()) return 0;
  return std::max<int64_t>(0, it->second.until - platform::MonotonicMs());
}

void LoginThrottle::Failed(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = platform::MonotonicMs();
  if (entries_.size() >= kMaxAddresses) Prune(now);
  Entry& e = entries_[address];
  // The count is capped so it stays bounded however often an address fails.
  e.failures = std::min(e.failures + 1, freeFailures_ + 30);
  if (e.failures <= freeFailures_) return;
  int64_t delay = firstDelayMs_;
  // With the defaults 2, 250 and 60000, failure 3 waits 250 ms, failure 4 waits 500 ms and failure
  // n waits 250·2^(n-3) ms. At failure 11 this reaches 64000 ms, which is cut to 60000.
  for (int i = freeFailures_ + 1; i < e.failures && delay < maxDelayMs_; ++i) delay *= 2;
  e.until = now + std::min(delay, maxDelayMs_);
}

void LoginThrottle::Succeeded(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(address);
}

void LoginThrottle::Prune(int64_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->second.until <= now ? entries_.erase(it) : std::next(it);
  }
  // std::map orders its keys, so this forgets the address that sorts first.
  if (entries_.size() >= kMaxAddresses) entries_.erase(entries_.begin());  // still full: forget one
}

std::string LoginThrottle::HostOf(const std::string& peer) {
  if (!peer.empty() && peer[0] == '[') return peer.substr(1, peer.find(']') - 1);
  size_t colon = peer.rfind(':');
  return colon == std::string::npos ? peer : peer.substr(0, colon);
}
