// TProgressListenerCallBack: the callback handed to the server with Run and
// StartAndroidEmulator. The server sends [kind, text]: kind 2 asks whether
// to cancel (answer "2" yes, "1" no), kind 3 reports completion, any other
// kind carries output text. Answers are JSON strings.
#pragma once

#include <memory>

#include "client/RAClientBase.h"
#include "transport/RemoteCallback.h"

class TProgressListenerCallBack : public RemoteCallback {
 public:
  explicit TProgressListenerCallBack(IProgressListenerRef Listener) : FListener(std::move(Listener)) {}
  // Raises std::invalid_argument for arguments without a decimal kind first.
  nlohmann::json Execute(const nlohmann::json& Args) override;

 private:
  IProgressListenerRef FListener;
};

// A new callback for Listener, or none when there is no listener.
RemoteCallbackRef MakeProgressCallBack(const IProgressListenerRef& Listener);
