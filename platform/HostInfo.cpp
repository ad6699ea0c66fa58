/*
 * Chooses the name at compile time from the target's predefined macros; the first matching branch
 * wins.
 */
#include "platform/HostInfo.h"

namespace platform {

std::string HostPlatformName() {
#if defined(_WIN64)
  return "Win64";
#elif defined(_WIN32)
  return "Win32";
#elif defined(__APPLE__)
  return "OSX32";
#elif defined(__linux__) && (defined(__LP64__) || defined(_LP64))
  return "Linux64";
#else
  return "Linux32";
#endif
}

}  // namespace platform
