// TLocalMethodsClient: construction, error state and the listener callback
// conventions. The operations live in files of their own.
#include "local/RALocalProxy.h"

#include "common/Text.h"
#include "platform/Clock.h"
#include "proxy/ProgressCodes.h"

namespace {

constexpr int32_t kStopAdbTimeoutMs = 30000;

}  // namespace

int TLocalMethodsClient::AnswerValue(const json& Answer) {
  if (Answer.is_number_integer()) {
    const int64_t value = Answer.get<int64_t>();
    return value < 0 || value > 1000000000 ? -1 : static_cast<int>(value);
  }
  if (!Answer.is_string()) return -1;
  const std::string s = text::Trim(Answer.get<std::string>());
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(s);
}

TLocalMethodsClient::TLocalMethodsClient() : FDummyDateTime(platform::NowEpochMs()) {}

TLocalMethodsClient::~TLocalMethodsClient() {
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
  FCancelled = false;
  if (!Callback) return false;
  if (AnswerValue(Callback->Execute(json::array({progresscode::kAskCancel}))) == progresscode::kGoOn) return false;
  FCancelled = true;
  SetError("Operation canceled by user", FLastErrNo != 0 ? FLastErrNo : errcause::kToolFailed);
  return true;
}

void TLocalMethodsClient::NotifyDone(const RemoteCallbackRef& Callback) {
  if (Callback) Callback->Execute(json::array({progresscode::kCompleted}));
}

void TLocalMethodsClient::NotifyStage(const RemoteCallbackRef& Callback, int Stage, const str& Text) {
  if (Callback) Callback->Execute(json::array({Stage, Text}));
}
