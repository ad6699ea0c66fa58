// Path forms the operating system defines: absolute paths and the
// extended-length form of Windows.
#pragma once

#include <string>

namespace platform {

// The path made absolute against the current directory, with "." and ".."
// parts resolved and repeated separators merged (no file-system access).
std::string AbsolutePath(const std::string& path);

// The form under which long paths reach the file system: on Windows "\\?\"
// before a drive path and "\\?\UNC\" for a share; unchanged on POSIX.
std::string MakeExtendedPath(const std::string& path);

// The Windows rule behind MakeExtendedPath, on any system: "C:\a" gives
// "\\?\C:\a", "\\srv\share\a" gives "\\?\UNC\srv\share\a", and a path
// already extended or without a drive is returned unchanged.
std::string WindowsExtendedPath(const std::string& path);

}  // namespace platform
