// TLocalMethodsClient: construction, error state and the listener callback
// conventions. The operations live in files of their own.
#include "local/RALocalProxy.h"

#include "common/Text.h"
#include "platform/Clock.h"

namespace {

constexpr int32_t kStopAdbTimeoutMs = 30000;

// A callback's answer read as a decimal integer; -1 when it is none.
int AnswerValue(const nlohmann::json& answer) {
  if (answer.is_number_integer()) return answer.get<int>();
  if (answer.is_string()) {
    const std::string s = text::Trim(answer.get<std::string>());
    if (s.empty() || s.size() > 9) return -1;
    int value = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    return value;
  }
  return -1;
}

}  // namespace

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
  if (AnswerValue(Callback->Execute(json::array({2}))) == 1) return false;
  FCancelled = true;
  SetError("Operation canceled by user", FLastErrNo != 0 ? FLastErrNo : 8);
  return true;
}

void TLocalMethodsClient::NotifyDone(const RemoteCallbackRef& Callback) {
  if (Callback) Callback->Execute(json::array({3}));
}

void TLocalMethodsClient::NotifyStage(const RemoteCallbackRef& Callback, int Stage, const str& Text) {
  if (Callback) Callback->Execute(json::array({Stage, Text}));
}
