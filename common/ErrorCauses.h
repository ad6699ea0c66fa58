// The causes carried in the low byte of an error number (FLastErrNo).
#pragma once

#include <cstdint>

// Causes in the low byte of FLastErrNo.
namespace errcause {
constexpr int32_t kConnectFailed = 3;
constexpr int32_t kFileMissing = 4;
constexpr int32_t kDirMissing = 5;
constexpr int32_t kToolCannotStart = 7;
constexpr int32_t kToolFailed = 8;
constexpr int32_t kRaised = 9;
constexpr int32_t kPlatformRefused = 13;
constexpr int32_t kVersionMismatch = 14;
constexpr int32_t kInvalidFramework = 15;
constexpr int32_t kLocalDeleteFile = 17;
constexpr int32_t kLocalDeleteDir = 18;
}  // namespace errcause
