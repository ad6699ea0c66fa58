// The user's or the system's request to stop the program: Ctrl-C and
// SIGTERM on POSIX (Ctrl-C, Ctrl-Break and closing the console on Windows).
#pragma once

#include <functional>

namespace platform {

// From now on an interrupt runs handler once, on a thread of its own, while
// the program's own thread carries on or waits where it is; then the program
// ends as the interrupt would have ended it without a handler (on POSIX it
// is killed by the same signal, which a shell shows as 130 for SIGINT and
// 143 for SIGTERM). A later call replaces the handler.
void OnInterrupt(std::function<void()> handler);

}  // namespace platform
