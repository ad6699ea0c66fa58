// What the whole program shares from the front end: the program's own error
// type and the marked file names (".__RA<number>") of archive uploads.
#pragma once

#include <cstdint>
#include <string>

#include "common/Errors.h"

// An error carrying a last-error text and number; its message stays empty.
// Code that catches it reads the two fields.
class TRAException : public TypedError {
 public:
  TRAException(const std::string& LastError, int32_t LastErrNo)
      : TypedError("TRAException", std::string()), FLastError(LastError), FLastErrNo(LastErrNo) {}
  std::string FLastError;
  int32_t FLastErrNo;
};

inline constexpr const char* kMarkerExtension = ".__RA";

// Name + ".__RA" + Value in decimal; + "*" (a search mask) when Value is -1.
std::string MakeMarkedName(const std::string& Name, int64_t Value);
// Name without its extension when that begins with ".__RA"; else Name.
std::string RemoveMarker(const std::string& Name);
// The number of a marked name as a signed 32-bit decimal; -1 when the name
// carries no marker or the marker holds no such number.
int64_t GetMarkerNumber(const std::string& Name);
