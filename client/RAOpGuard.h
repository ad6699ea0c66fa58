// The boundary of one client operation that calls the server: runs the call,
// turns a false result into the server's error (fetched with GetLastError)
// and anything raised into the operation's raised-error number. Used by the
// build, device, query and process wrappers of TRAClient.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TServerMethodsClient;

namespace ra {

// Where a failure is recorded: the client's FLastError / FLastErrNo.
struct TErrorSlot {
  std::string& Text;
  int32_t& ErrNo;
  void Set(const std::string& text, int32_t errNo) const {
    Text = text;
    ErrNo = errNo;
  }
};

// How a false result of the call is treated.
struct TFailurePolicy {
  bool FetchServerError = true;  // false: record nothing, just return false
  int32_t OpCode = 0;            // ORed into the server's code as OpCode * 256 (0: none)
  int32_t RaisedErrNo = 9;       // recorded with the message of anything raised
};

// Fetches the server's last error into slot, ORing the operation code. A
// failure of the fetch itself is raised to the caller.
void FetchServerError(TServerMethodsClient& proxy, const TErrorSlot& slot, int32_t opCode);

// Runs call. False from the call fetches the server error (per policy); an
// exception records its message with policy.RaisedErrNo. Returns the call's
// result, false after an exception.
bool GuardedCall(TServerMethodsClient& proxy, const TErrorSlot& slot, const TFailurePolicy& policy,
                 const std::function<bool()>& call);

// Runs body; an exception records its message with raisedErrNo and returns
// false. For operations whose failure handling is their own.
bool Guarded(const TErrorSlot& slot, int32_t raisedErrNo, const std::function<bool()>& body);

}  // namespace ra
