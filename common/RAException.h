// The program's own error: a last-error text and number.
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
