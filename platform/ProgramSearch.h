// Finding a program the way a command interpreter would: along the PATH.
#pragma once

#include <string>

namespace platform {

// The full path of the first executable file called name in a directory of
// the PATH environment variable; empty when there is none. A name holding a
// separator is not searched for.
std::string FindProgram(const std::string& name);

}  // namespace platform
