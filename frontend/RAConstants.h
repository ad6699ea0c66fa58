// What the whole program shares from the front end: the program's own error
// type and the marked file names (".__RA<number>") of archive uploads.
#pragma once

#include <cstdint>
#include <string>

#include "common/Errors.h"
#include "common/MarkedNames.h"  // MakeMarkedName, RemoveMarker, GetMarkerNumber

// An error carrying a last-error text and number; its message stays empty.
// Code that catches it reads the two fields.
class TRAException : public TypedError {
 public:
  TRAException(const std::string& LastError, int32_t LastErrNo)
      : TypedError("TRAException", std::string()), FLastError(LastError), FLastErrNo(LastErrNo) {}
  std::string FLastError;
  int32_t FLastErrNo;
};
