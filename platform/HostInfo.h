// Facts about the machine a program runs on: its environment as a whole and
// the name of its platform in the profile's vocabulary.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Every variable of the process environment, in the order the system keeps them.
std::vector<std::pair<std::string, std::string>> EnvironmentVariables();

// The platform name a build host of this kind serves: "Linux64" on 64-bit
// Linux, "Linux32" on 32-bit Linux, "OSX32" on macOS, "Win64"/"Win32" on
// Windows.
std::string HostPlatformName();

}  // namespace platform
