// How long the client waits for a server and how much it takes from one
// that does not say how much is coming. Each limit has a default that an
// environment variable of the command-line program can change.
#pragma once

#include <cstdint>
#include <string>

namespace ra {

// The connect phase (greeting up to the platform check) without -t.
constexpr int64_t kDefaultConnectLimitSec = 30;
// TDCLIENT_IDLE_TIMEOUT: seconds a server may stay silent once connected;
// 0 waits for ever.
constexpr const char* kIdleTimeoutVariable = "TDCLIENT_IDLE_TIMEOUT";
constexpr int64_t kDefaultIdleTimeoutSec = 300;
// TDCLIENT_UNSIZED_DOWNLOAD_MB: the most a download announced as empty or of
// unknown size may bring, in MiB; 0 takes any amount.
constexpr const char* kUnsizedDownloadVariable = "TDCLIENT_UNSIZED_DOWNLOAD_MB";
constexpr int64_t kDefaultUnsizedDownloadMB = 1024;

// TDCLIENT_SEND_AHEAD: 0 sends one call at a time and waits for its answer
// (for a server that cannot take calls sent ahead); any other number, or
// none, lets downloads send calls ahead.
constexpr const char* kSendAheadVariable = "TDCLIENT_SEND_AHEAD";

struct TSessionLimits {
  int64_t IdleMs = kDefaultIdleTimeoutSec * 1000;
  int64_t UnsizedDownloadBytes = kDefaultUnsizedDownloadMB << 20;
  bool SendAhead = true;
};

// The limits the environment sets (defaults where a variable is empty).
// False with an error naming the variable when a value is not a whole
// number from 0 up.
bool SessionLimitsFromEnvironment(TSessionLimits* limits, std::string* error);

}  // namespace ra
