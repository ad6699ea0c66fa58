/*
 * Returns the process id from getpid, widened to 64 bits.
 */
#include "platform/CurrentProcess.h"

#include <unistd.h>

namespace platform {

int64_t CurrentProcessId() { return static_cast<int64_t>(::getpid()); }

}  // namespace platform
