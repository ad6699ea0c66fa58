// Existence probes (FileExistsEx) an upload of a tree sends ahead for the
// files it is about to put, so that a file costs no round trip for its
// probe. A probe's answer is used only for exactly the probe about to be
// made and only when it was read whole; anything else is asked again the
// ordinary way. The listener's questions stay in their turn: only the
// probes leave early. The window starts at kFirst and doubles whenever a
// take had to wait for its answer, up to kMax; the commands a wider window
// needs are prepared ahead, and it widens once their answers are in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "proxy/RAClientProxy.h"

class TUploadAhead {
 public:
  static constexpr size_t kFirst = 16;
  static constexpr size_t kMax = 256;
  static constexpr int64_t kWaitedMs = 1;

  explicit TUploadAhead(TServerMethodsClient& proxy) : FProxy(proxy) {}
  TUploadAhead(const TUploadAhead&) = delete;
  TUploadAhead& operator=(const TUploadAhead&) = delete;

  // Asks for the probe; false when the window is full (or it cannot be
  // sent). Probes leave in batches on Flush, topped up once a quarter of
  // the window is taken.
  bool Ask(const std::string& dir, const std::string& name, int32_t flags);
  void Flush();
  // The answer of the same probe asked before: false when there is none or
  // it failed; else exists is the probe's result.
  bool Take(const std::string& dir, const std::string& name, int32_t flags, int32_t& date, int32_t& time,
            int64_t& size, bool& exists);

 private:
  struct TProbe {
    std::string Dir;
    std::string Name;
    int32_t Flags = 0;
    std::unique_ptr<TServerMethodsClient::TPendingCall> Call;
  };

  // A prepared command is free for a probe; else the missing ones are
  // prepared (waited for when no probe is on the way), and false.
  bool CommandReady();

  TServerMethodsClient& FProxy;
  std::deque<TProbe> FProbes;  // oldest first
  size_t FWindow = kFirst;
  bool FFilling = true;
  bool FBroken = false;  // sending failed once: ask nothing more
};
