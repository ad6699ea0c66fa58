// Marked names of archive uploads: "a.zip.__RA1234" records that a.zip
// arrived with 1234 bytes. The same rule as the client's shared constants,
// kept here so that tdserver does not depend on the client's front end.
#pragma once

#include <cstdint>
#include <string>

namespace srv {

// name + ".__RA" + value, or + "*" for -1.
std::string MakeMarkedName(const std::string& name, int64_t value);
// name without a ".__RA..." extension.
std::string RemoveMarker(const std::string& name);
// The number of a ".__RA<n>" extension (signed 32-bit), -1 when there is none.
int64_t GetMarkerNumber(const std::string& name);

}  // namespace srv
