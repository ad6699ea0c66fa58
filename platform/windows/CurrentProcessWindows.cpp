/*
 * Reports the current process's system id, widened to a signed 64-bit integer.
 */
#include "platform/CurrentProcess.h"

#include <windows.h>

namespace platform {

int64_t CurrentProcessId() { return static_cast<int64_t>(::GetCurrentProcessId()); }

}  // namespace platform
