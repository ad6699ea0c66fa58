// The two network questions of the Android device helpers: a free local TCP
// port, and the AVD name an emulator's console reports.
#pragma once

#include <string>

namespace local {

// A port the system hands out for 0.0.0.0:0 at this moment; 0 on failure.
int GetFreePort();

// Asks the emulator console on localhost:port for "avd name": reads lines up to
// "OK" (or a read time-out), sends the question and returns the next line.
// Empty when anything fails.
std::string QueryEmulatorAvdName(int port, int readTimeoutMs = 10000);

}  // namespace local
