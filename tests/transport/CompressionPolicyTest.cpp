// The compression policy over runs of windows shaped like real links: the
// deflater's cost and ratio as measured for C headers at the fastest level
// (10 ns a byte, 0.32), and the waits and wall time per byte of each link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/CompressionPolicy.h"

namespace {

struct Link {
  double waitNsPerWireByte;
  double wallNsPerByte;
};

struct Window {
  Link deflating;  // the link as it behaves while payloads are deflated
  Link raw;        // ... and while they are sent as they are
  bool shrinks = true;
};

constexpr double kDeflateNsPerByte = 10;
constexpr double kRatio = 0.32;
constexpr size_t kPayload = 1u << 20;

// Feeds each window as payloads of 1 MiB; "D" or "R" per window for the
// policy's state after it.
std::string States(const std::vector<Window>& windows) {
  CompressionPolicy policy;
  int64_t clock = 0;
  std::string states;
  for (const Window& w : windows) {
    for (size_t sent = 0; sent < CompressionPolicy::kWindowBytes; sent += kPayload) {
      const bool deflating = policy.Deflating() && w.shrinks;
      const Link& link = policy.Deflating() ? w.deflating : w.raw;
      CompressionPolicy::Payload p;
      p.size = kPayload;
      p.deflated = deflating;
      p.wire = deflating ? static_cast<size_t>(kPayload * kRatio) : kPayload;
      p.deflateNs = deflating ? static_cast<int64_t>(kPayload * kDeflateNsPerByte) : 0;
      p.startNs = clock;
      clock += static_cast<int64_t>(kPayload * link.wallNsPerByte);
      p.endNs = clock;
      policy.Waited(static_cast<int64_t>(static_cast<double>(p.wire) * link.waitNsPerWireByte));
      policy.Sent(p);
    }
    states += policy.Deflating() ? 'D' : 'R';
  }
  return states;
}

std::vector<Window> Repeat(const Window& w, size_t count) { return std::vector<Window>(count, w); }

TEST(CompressionPolicy, FollowsTheLink) {
  // Loopback: the writes barely wait; without the deflater a byte costs next to nothing.
  const Window loopback{{0.5, 11}, {0.1, 0.2}};
  // 20 Mbit/s: a wire byte waits 400 ns either way.
  const Window slow{{400, 130}, {400, 400}};
  // 400 Mbit/s streaming: the link keeps up with deflated bytes, yet raw
  // bytes cost it 20 ns, more than deflating them.
  const Window between{{0, 10}, {20, 20}};
  const struct {
    const char* name;
    std::vector<Window> windows;
    std::string states;
  } cases[] = {
      // Raw for 64 MiB (8 windows), then one deflating window checks again;
      // the next stretch is twice as long.
      {"loopback", Repeat(loopback, 27), std::string(8, 'R') + "D" + std::string(16, 'R') + "DR"},
      {"slow link", Repeat(slow, 6), "DDDDDD"},
      // Each lost try waits longer before the next: 1, then 2, then 4 windows.
      {"deflater faster than the link", Repeat(between, 14), "RDDRDDDRDDDDDR"},
      // Raw, then the link turns slow: back to deflating at once.
      {"link slows", {loopback, loopback, {{400, 130}, {400, 400}}, slow}, "RRDD"},
      // Data that does not shrink leaves nothing to judge.
      {"nothing deflated", Repeat(Window{{0, 1}, {0, 1}, false}, 4), "DDDD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(States(c.windows), c.states);
  }
}

}  // namespace
