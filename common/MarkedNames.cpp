#include "common/MarkedNames.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr size_t kMarkerLength = std::string_view(kMarkerExtension).size();

// Position of the extension: the last "." after the last "\" or ":"; npos when none.
size_t ExtensionStart(const std::string& name) {
  size_t dot = name.find_last_of(".\\:");
  if (dot == std::string::npos || name[dot] != '.') return std::string::npos;
  return dot;
}

bool HasMarker(const std::string& name, size_t* ext) {
  *ext = ExtensionStart(name);
  return *ext != std::string::npos && name.compare(*ext, kMarkerLength, kMarkerExtension) == 0;
}

}  // namespace

std::string MakeMarkedName(const std::string& Name, int64_t Value) {
  if (Value == -1) return Name + kMarkerExtension + "*";
  return Name + kMarkerExtension + std::to_string(Value);
}

std::string RemoveMarker(const std::string& Name) {
  size_t ext;
  return HasMarker(Name, &ext) ? Name.substr(0, ext) : Name;
}

int64_t GetMarkerNumber(const std::string& Name) {
  size_t ext;
  if (!HasMarker(Name, &ext)) return -1;
  std::string rest = Name.substr(ext + kMarkerLength);
  // Signed decimal digits only: no blanks, no "+" sign of C's parser.
  size_t i = (!rest.empty() && rest[0] == '-') ? 1 : 0;
  if (i == rest.size()) return -1;
  for (size_t k = i; k < rest.size(); ++k)
    if (rest[k] < '0' || rest[k] > '9') return -1;
  long long value = std::strtoll(rest.c_str(), nullptr, 10);
  if (value < INT32_MIN || value > INT32_MAX) return -1;  // overflow gives LLONG_MAX/MIN
  return value;
}
