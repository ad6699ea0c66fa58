// Marked file names: "a.zip.__RA1234" records that a.zip arrived with 1234
// bytes; "a.zip.__RA*" is the mask for any number. The extension of a name is
// the text from its last "." after the last "\\" or ":".
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kMarkerExtension = ".__RA";

// Name + ".__RA" + Value in decimal; + "*" (a search mask) when Value is -1.
std::string MakeMarkedName(const std::string& Name, int64_t Value);
// Name without its extension when that begins with ".__RA"; else Name.
std::string RemoveMarker(const std::string& Name);
// The number of a marked name as a signed 32-bit decimal; -1 when the name
// carries no marker or the marker holds no such number.
int64_t GetMarkerNumber(const std::string& Name);
