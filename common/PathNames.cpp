/*
 * All three cut at the last character of path found in separators. With the default set,
 * "a\b/c.txt" splits at the "/" into "a\b/" and "c.txt".
 */
#include "common/PathNames.h"

std::string DirectoryKeepingSeparator(const std::string& path, const char* separators) {
  size_t pos = path.find_last_of(separators);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string DirectoryDroppingSeparator(const std::string& path, const char* separators) {
  size_t pos = path.find_last_of(separators);
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string FileNameOf(const std::string& path, const char* separators) {
  size_t pos = path.find_last_of(separators);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}
