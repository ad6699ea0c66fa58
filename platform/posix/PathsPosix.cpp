/*
 * Turns a path into an absolute one by putting the current directory before a relative path and
 * folding "." and ".." as text; symbolic links are not resolved.
 */
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace platform {

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::string full = IsAbsolutePath(path) ? path : GetCurrentDir() + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      // A ".." above the root is dropped, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const auto& part : parts) result += "/" + part;
  if (result.empty()) return "/";
  // A trailing separator of the input is kept: it names a directory.
  if (full.back() == '/') result += "/";
  return result;
}

std::string MakeExtendedPath(const std::string& path) { return path; }

}  // namespace platform
