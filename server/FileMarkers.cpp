/*
 * Builds and reads marked names, where ".__RA" plus a number or "*" is appended to a file name.
 * RemoveMarker and GetMarkerNumber both find the last extension of the final path part and act
 * only when it begins with the marker. For example, "a.zip.__RA12" gives "a.zip" and 12.
 */
#include "server/FileMarkers.h"

#include <charconv>
#include <limits>

namespace srv {
namespace {

constexpr const char* kMarker = ".__RA";

// Index of the extension's "." in the last path part, npos when none.
size_t ExtensionStart(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return dot;
  size_t sep = name.find_last_of("/\\:");
  // A dot inside a directory part, as in "d.x/name", is not an extension, so it yields npos.
  return (sep != std::string::npos && sep > dot) ? std::string::npos : dot;
}

}  // namespace

std::string MakeMarkedName(const std::string& name, int64_t value) {
  return name + kMarker + (value == -1 ? std::string("*") : std::to_string(value));
}

std::string RemoveMarker(const std::string& name) {
  size_t dot = ExtensionStart(name);
  if (dot == std::string::npos || name.compare(dot, 5, kMarker) != 0) return name;
  return name.substr(0, dot);
}

int64_t GetMarkerNumber(const std::string& name) {
  size_t dot = ExtensionStart(name);
  if (dot == std::string::npos || name.compare(dot, 5, kMarker) != 0) return -1;
  const char* begin = name.data() + dot + 5;
  const char* end = name.data() + name.size();
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // An empty number, "*", trailing characters, or a value outside int32_t all give -1.
  if (begin == end || ec != std::errc() || ptr != end) return -1;
  return value;
}

}  // namespace srv
