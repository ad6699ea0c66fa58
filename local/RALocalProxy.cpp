// TLocalMethodsClient: construction, error state and the listener callback
// conventions. The operations live in files of their own.
#include "local/RALocalProxy.h"

#include <stdexcept>

#include "common/Text.h"
#include "platform/Clock.h"
#include "proxy/ProgressCodes.h"
#include "transport/CallbackAnswer.h"

namespace {

// Limit in milliseconds on the adb kill-server run from the destructor.
constexpr int32_t kStopAdbTimeoutMs = 30000;

}  // namespace

int TLocalMethodsClient::AnswerValue(const json& Answer) {
  int32_t code = 0;
  std::string error;
  // The text ReadCallbackAnswer gives back for an answer that is not a code becomes the
  // exception's message.
  if (!ReadCallbackAnswer(Answer, &code, &error)) throw std::runtime_error(error);
  return code;
}

TLocalMethodsClient::TLocalMethodsClient() : FDummyDateTime(platform::NowEpochMs()) {}

TLocalMethodsClient::~TLocalMethodsClient() {
  // Empty unless this client started the adb server. RunTool catches every std::exception, so a
  // failing kill-server does not throw out of the destructor.
  if (FAdbToStop.empty()) return;
  std::string adb = FAdbToStop;
  FAdbToStop.clear();
  // Bounded, so a hung adb cannot keep the client from ending.
  RunTool(adb, "kill-server", "", true, false, kStopAdbTimeoutMs, nullptr);
}

std::string TLocalMethodsClient::GetLastError(int32_t& ErrorCode) {
  ErrorCode = FLastErrNo;
  return FLastError;
}

void TLocalMethodsClient::SetError(const str& Text, int32_t ErrNo) {
  FLastError = Text;
  FLastErrNo = ErrNo;
}

bool TLocalMethodsClient::QueryCancelled(const RemoteCallbackRef& Callback) {
  // Reset on every query, so FCancelled tells only about the latest one.
  FCancelled = false;
  if (!Callback) return false;
  int32_t code = 0;
  std::string junk;
  const bool answered = ReadCallbackAnswer(Callback->Execute(json::array({progresscode::kAskCancel})), &code, &junk);
  // Only a readable kGoOn lets the work go on. An unreadable answer also cancels, with the
  // reader's error text in place of the user message.
  if (answered && code == progresscode::kGoOn) return false;
  FCancelled = true;
  // An error number that is already set is kept; otherwise kToolFailed is used.
  SetError(answered ? "Operation canceled by user" : junk, FLastErrNo != 0 ? FLastErrNo : errcause::kToolFailed);
  return true;
}

void TLocalMethodsClient::NotifyDone(const RemoteCallbackRef& Callback) {
  if (Callback) Callback->Execute(json::array({progresscode::kCompleted}));
}

void TLocalMethodsClient::NotifyStage(const RemoteCallbackRef& Callback, int Stage, const str& Text) {
  if (Callback) Callback->Execute(json::array({Stage, Text}));
}
