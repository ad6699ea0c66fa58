// What the Windows file-system files share: the path as the system gets it
// and the failure text of the last system error.
#pragma once

#include <string>

namespace platform {

// The path as the system gets it: long ones in the extended form.
std::wstring SysPath(const std::string& path);
// Sets *error to what + " '" + path + "': " + the last system error's text; false.
bool Fail(std::string* error, const std::string& what, const std::string& path);

}  // namespace platform
