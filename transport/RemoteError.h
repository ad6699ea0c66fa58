// The error of the remote call layer: a code and the message, either one of the
// transport's own texts or the server's message unchanged.
#pragma once

#include <cstdint>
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

// The peer sent nothing within a wait limit (WaitLimits): during the connect
// phase, or for the idle time after it. The session is over.
class PeerSilentError : public RemoteError {
 public:
  PeerSilentError(bool connectPhase, int64_t limitMs)
      : RemoteError(0, Text(connectPhase, limitMs)), connectPhase_(connectPhase) {}
  bool InConnectPhase() const { return connectPhase_; }

 private:
  static std::string Text(bool connectPhase, int64_t limitMs) {
    if (connectPhase) return "The server did not complete the connection in time";
    return "The server sent nothing for " + std::to_string((limitMs + 999) / 1000) +
           " seconds; the connection is closed";
  }
  bool connectPhase_;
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
