/*
 * Records failures of server calls in the caller's error slot instead of letting them escape,
 * either by fetching the server's own error or by catching an exception.
 */
#include "client/RAOpGuard.h"

#include <exception>

#include "proxy/RAClientProxy.h"

namespace ra {

void FetchServerError(TServerMethodsClient& proxy, const TErrorSlot& slot, int32_t opCode) {
  int32_t code = 0;
  std::string text = proxy.GetLastError(code);
  // With opCode 2 and server code 5 the recorded number is 5 | 512 = 517.
  slot.Set(text, opCode != 0 ? (code | (opCode << 8)) : code);
}

bool Guarded(const TErrorSlot& slot, int32_t raisedErrNo, const std::function<bool()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    slot.Set(e.what(), raisedErrNo);
  } catch (...) {
    slot.Set("Unknown error", raisedErrNo);
  }
  return false;
}

bool GuardedCall(TServerMethodsClient& proxy, const TErrorSlot& slot, const TFailurePolicy& policy,
                 const std::function<bool()>& call) {
  // FetchServerError runs inside Guarded, so an exception from the fetch is also caught and
  // recorded.
  return Guarded(slot, policy.RaisedErrNo, [&] {
    if (call()) return true;
    if (policy.FetchServerError) FetchServerError(proxy, slot, policy.OpCode);
    return false;
  });
}

}  // namespace ra
