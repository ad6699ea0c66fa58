// Device, SDK and launcher queries of TRAClient. The list answers are read by
// the parsers of RAAnswerParsers.h; a malformed answer counts as a raised
// error, so a caller never sees half a result.
#include "client/RAAnswerParsers.h"
#include "client/RAClientBase.h"
#include "client/RAOpGuard.h"
#include "client/RAProgressCallBack.h"
#include "common/Errors.h"
#include "proxy/RAClientProxy.h"

namespace {

using json = nlohmann::json;

// Raises the parser's fault so that the operation records its raised number.
template <class Result>
void ParseOrRaise(bool (*parse)(const json&, Result&, std::string*), const json& answer, Result& result) {
  // A false return leaves only the parser's text; throwing it as an EParseError lets the
  // surrounding guard record it as a raised error.
  std::string error;
  if (!parse(answer, result, &error)) throw TypedError("EParseError", error);
}

// A list query: no array, or one the operation counts as empty, fetches the
// server error with the operation code; a raised error (a malformed answer
// included) records the code with cause 9. The result is empty on failure.
template <class Result>
Result QueryList(TServerMethodsClient& proxy, const ra::TErrorSlot& slot, int32_t code, size_t minElements,
                 const std::function<json()>& call, bool (*parse)(const json&, Result&, std::string*)) {
  // Default-constructed, so it stays empty when the answer is not a usable array and parsing is
  // never reached.
  Result result;
  ra::Guarded(slot, opcode::ErrNo(code, errcause::kRaised), [&] {
    json answer = call();
    // The threshold comes from the caller: GetXcodeSDKs passes 3, so an answer array of two
    // elements is treated like a missing one and the server's error is fetched instead.
    if (!answer.is_array() || answer.size() < minElements) {
      ra::FetchServerError(proxy, slot, code);
      // FetchServerError has already filled the slot with the operation's code, so only the
      // failure is reported to Guarded here.
      return false;
    }
    ParseOrRaise(parse, answer, result);
    return true;
  });
  return result;
}

}  // namespace

TRAXcodeSDKInfoArray TRAClient::GetXcodeSDKs() {
  // When not connected, an empty list comes back and FLastError and FLastErrNo are left untouched.
  if (!FConnected || !FClientProxy) return {};
  return QueryList<TRAXcodeSDKInfoArray>(
      *FClientProxy, {FLastError, FLastErrNo}, opcode::kGetXcodeSDKs, 3, [&] { return FClientProxy->GetXcodeSDKs(); },
      ra::ParseXcodeSDKs);
}

TRADeviceInfoArray TRAClient::GetDevices(bool Device) {
  if (!FConnected || !FClientProxy) return {};
  return QueryList<TRADeviceInfoArray>(
      *FClientProxy, {FLastError, FLastErrNo}, opcode::kGetDevices, 1,
      [&] { return FClientProxy->GetDevices(str(), str(), Device); }, ra::ParseDevices);
}

TRADeviceInfoArray TRAClient::GetDevices(const str& DeviceSDKPath, const str& EmulatorSDKPath) {
  if (!FConnected || !FClientProxy) return {};
  return QueryList<TRADeviceInfoArray>(
      *FClientProxy, {FLastError, FLastErrNo}, opcode::kGetDevices, 1,
      [&] { return FClientProxy->GetDevices(DeviceSDKPath, EmulatorSDKPath, false); }, ra::ParseDevices);
}

TRAProvisionProfileInfoArray TRAClient::GetProvisionProfiles(const str& DeviceId, BuildType Kind) {
  if (!FConnected || !FClientProxy) return {};
  return QueryList<TRAProvisionProfileInfoArray>(
      *FClientProxy, {FLastError, FLastErrNo}, opcode::kGetProvisionProfiles, 1,
      [&] { return FClientProxy->GetProvisionProfiles(DeviceId, static_cast<int32_t>(Kind)); },
      ra::ParseProvisionProfiles);
}

std::vector<std::string> TRAClient::GetAndroidTargets(const str& SDKPath) {
  std::vector<str> result;
  if (!FConnected || !FClientProxy) return result;
  ra::TErrorSlot slot{FLastError, FLastErrNo};
  ra::Guarded(slot, opcode::ErrNo(opcode::kGetAndroidTargets, errcause::kRaised), [&] {
    // Failure is an empty optional. An empty vector is a valid answer and is returned as an empty
    // list.
    std::optional<std::vector<str>> targets = FClientProxy->GetAndroidTargets(SDKPath);
    if (!targets) {
      ra::FetchServerError(*FClientProxy, slot, opcode::kGetAndroidTargets);
      return false;
    }
    result = std::move(*targets);
    return true;
  });
  return result;
}

bool TRAClient::StartAndroidEmulator(const str& EmulatorName, const str& EmulatorSDKPath, const str& DeviceSDKPath,
                                     const IProgressListenerRef& Listener) {
  if (!FConnected || !FClientProxy) return false;
  // Unlike the list queries, this goes through GuardedCall with a policy carrying both the
  // operation code and the raised error number.
  ra::TFailurePolicy policy;
  policy.OpCode = opcode::kStartAndroidEmulator;
  policy.RaisedErrNo = opcode::ErrNo(opcode::kStartAndroidEmulator, errcause::kRaised);
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, policy, [&] {
    // The proxy takes the SDK paths first and the emulator name third, the reverse of this
    // method's parameter order. Progress reaches Listener through the callback.
    return FClientProxy->StartAndroidEmulator(DeviceSDKPath, EmulatorSDKPath, EmulatorName,
                                              MakeProgressCallBack(Listener));
  });
}

TRAClient::str TRAClient::GetIOSLauncher(const str& DeviceFamily, bool Debug) {
  str result;
  if (!FConnected || !FClientProxy) return result;
  // The launcher queries record only a raised error, under the bare cause with no operation code.
  // An empty string from the server is returned as a result, not fetched as an error.
  ra::Guarded({FLastError, FLastErrNo}, errcause::kRaised, [&] {
    result = FClientProxy->GetIOSLauncher(DeviceFamily, Debug);
    return true;
  });
  return result;
}

TRAClient::str TRAClient::GetAndroidLauncher(const str& DeviceId, bool Debug, const str& SDKPath) {
  str result;
  if (!FConnected || !FClientProxy) return result;
  ra::Guarded({FLastError, FLastErrNo}, errcause::kRaised, [&] {
    // SDKPath moves to the first argument of the proxy call.
    result = FClientProxy->GetAndroidLauncher(SDKPath, DeviceId, Debug);
    return true;
  });
  return result;
}
