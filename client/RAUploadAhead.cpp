/*
 * Keeps a window of FileExistsEx probes sent ahead of an upload. Ask queues a probe while filling
 * is on and a prepared command is free, Flush sends the queued ones, and Take finds the matching
 * probe and reads its answer, widening the window when it had to wait. After one send failure no
 * further probe is asked for.
 */
#include "client/RAUploadAhead.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Clock.h"

bool TUploadAhead::Ask(const std::string& dir, const std::string& name, int32_t flags) {
  if (FBroken) return false;
  // Filling stops at a full window and resumes once three quarters or fewer remain: with 16, it
  // stops at 16 pending and restarts at 12.
  if (FProbes.size() >= FWindow) FFilling = false;
  else if (FProbes.size() <= FWindow - FWindow / 4) FFilling = true;
  if (!FFilling) return false;
  TProbe probe{dir, name, flags, nullptr};
  try {
    // Without a free prepared command nothing is recorded, so the probe is made later the ordinary
    // way.
    if (!CommandReady()) return false;
    probe.Call = FProxy.SendFileExistsEx(dir, name, flags);
  } catch (const std::exception&) {
    FBroken = true;  // the ordinary call will meet (and report) the same trouble
    return false;
  }
  FProbes.push_back(std::move(probe));
  return true;
}

bool TUploadAhead::CommandReady() {
  // The spare count is the window minus the probes pending, never below 0; the second argument is
  // true only when none are pending.
  return FProxy.SpareForExistsProbe(FWindow - std::min(FWindow, FProbes.size()), FProbes.empty());
}

void TUploadAhead::Flush() {
  if (FBroken) return;
  try {
    FProxy.FlushSentAhead();
  } catch (const std::exception&) {
    FBroken = true;
  }
}

bool TUploadAhead::Take(const std::string& dir, const std::string& name, int32_t flags, int32_t& date,
                        int32_t& time, int64_t& size, bool& exists) {
  auto it = std::find_if(FProbes.begin(), FProbes.end(), [&](const TProbe& p) {
    // Dir, name and flags must all match, so a probe asked with other flags is never used.
    return p.Dir == dir && p.Name == name && p.Flags == flags;
  });
  if (it == FProbes.end()) return false;
  std::unique_ptr<TServerMethodsClient::TPendingCall> call = std::move(it->Call);
  // The probe is removed before its answer is read, so a failed read also drops it.
  FProbes.erase(it);
  try {
    const int64_t start = platform::MonotonicMs();
    exists = FProxy.TakeFileExistsEx(std::move(call), date, time, size);
    // A wait of 1 ms or more doubles the window, 16 to 32 and onwards, capped at 256.
    if (platform::MonotonicMs() - start >= kWaitedMs) FWindow = std::min(FWindow * 2, kMax);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
