/*
 * Reads the session limits from three environment variables: each value is trimmed, an unset or
 * blank one takes its default, and any other must be a whole decimal number from 0 to 2^42. The
 * idle limit is turned from seconds into milliseconds and the download limit from MiB into bytes;
 * the first bad variable stops the reading with its error.
 */
#include "client/RASessionLimits.h"

#include <charconv>

#include "common/Text.h"
#include "platform/Env.h"

namespace ra {
namespace {

// Whole numbers up to about 292 years in milliseconds: nothing overflows below.
constexpr int64_t kMaxValue = int64_t{1} << 42;

// The variable's value; fallback when it is not set.
bool ReadLimit(const char* variable, int64_t fallback, int64_t* value, std::string* error) {
  const std::string raw = text::Trim(platform::GetEnv(variable));
  if (raw.empty()) {
    *value = fallback;
    return true;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  // "-3" fails the sign test, "12s" stops early and "+5" does not parse at all, so each is
  // rejected with the same message.
  if (ec != std::errc() || end != raw.data() + raw.size() || v < 0 || v > kMaxValue) {
    *error = text::Format("Invalid value of %s: '%s' (a whole number from 0 up expected)", variable, raw.c_str());
    return false;
  }
  *value = v;
  return true;
}

}  // namespace

bool SessionLimitsFromEnvironment(TSessionLimits* limits, std::string* error) {
  int64_t idleSec = 0, unsizedMB = 0, sendAhead = 0;
  // The limits are only written once all three are read, so a failure leaves them unchanged.
  if (!ReadLimit(kIdleTimeoutVariable, kDefaultIdleTimeoutSec, &idleSec, error) ||
      !ReadLimit(kUnsizedDownloadVariable, kDefaultUnsizedDownloadMB, &unsizedMB, error) ||
      !ReadLimit(kSendAheadVariable, 1, &sendAhead, error))
    return false;
  limits->SendAhead = sendAhead != 0;
  limits->IdleMs = idleSec * 1000;
  // The 2^42 cap keeps this shift within int64 (at most 2^62); the default 1024 gives 1073741824
  // bytes.
  limits->UnsizedDownloadBytes = unsizedMB << 20;
  return true;
}

}  // namespace ra
