// Connect and Disconnect. Until the transport binding lands, a server session
// cannot be opened: every attempt fails as a refused TCP connection does
// (empty error text, number 3), honouring the listener's retry decision. The
// dummy profile connects to the local method set.
#include <exception>

#include "client/RAClientBase.h"
#include "local/RALocalProxy.h"
#include "platform/Clock.h"
#include "proxy/RAClientProxy.h"

namespace {

// One attempt to open a session; false as a socket-level refusal.
bool OpenSession() { return false; }

}  // namespace

bool TRAClient::Connect(const IConnectionListenerRef& Listener) {
  std::lock_guard<std::recursive_mutex> lock(FLockObject);
  Disconnect();
  if (FName == kDummyProfileName) {
    FConnected = true;
    FConnection.reset();
    FClientProxy = std::make_unique<TLocalMethodsClient>();
    return true;
  }
  for (;;) {
    FLastErrNo = 0;
    if (OpenSession()) break;
    FLastError.clear();
    if (!FConnected) {
      if (Listener && Listener->Retry()) {
        platform::SleepMs(20);
        continue;
      }
      if (FLastErrNo == 0) FLastErrNo = errcause::kConnectFailed;
    }
    break;
  }
  return FConnected;
}

void TRAClient::Disconnect() {
  if (!FConnected) return;
  FConnected = false;
  try {
    FClientProxy.reset();
    FConnection.reset();
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
}
