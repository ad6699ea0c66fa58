// The error of the remote call layer: a code and the message, either one of the
// transport's own texts or the server's message unchanged.
#pragma once

#include <string>

#include "common/Errors.h"

class RemoteError : public TypedError {
 public:
  RemoteError(int code, const std::string& message) : TypedError("TRMXError", message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The server's error answer, read whole: the message stream is still in step.
class ServerErrorAnswer : public RemoteError {
 public:
  using RemoteError::RemoteError;
};

// Codes used by the transport's own errors.
namespace remote_code {
constexpr int kTimeout = 0;
constexpr int kReadError = 1;
constexpr int kProtocol = 2;          // reader errors, "unknown error"
constexpr int kUnexpectedType = 3;
constexpr int kStreamStale = 4;       // "Command closed or executed again"
constexpr int kInvalidOrdinal = 8;
constexpr int kParameterNotSet = 11;
constexpr int kMetadata = 29;
constexpr int kCommand = 30;          // closed connection, prepared twice, no statement
constexpr int kCallback = 32;
}  // namespace remote_code
