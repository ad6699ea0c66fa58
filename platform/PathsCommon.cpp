/*
 * Builds the Windows extended-length form by string tests alone, so it runs on any system.
 */
#include "platform/Paths.h"

namespace platform {

std::string WindowsExtendedPath(const std::string& path) {
  const bool hasDriveLetter = path.size() >= 2 && path[1] == ':' &&
                              ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (hasDriveLetter) return "\\\\?\\" + path;
  // A path already extended, or one not starting with two backslashes, is returned as is; a share
  // loses its two leading backslashes.
  if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\", 0) != 0) return path;
  return "\\\\?\\UNC\\" + path.substr(2);
}

}  // namespace platform
