// Facts about the running process itself.
#pragma once

#include <cstdint>

namespace platform {

// The system's id of this process.
int64_t CurrentProcessId();

}  // namespace platform
