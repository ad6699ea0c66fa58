// tdserver's SDK, device and provisioning-profile queries. Each answers what
// the build host has, as the flat string arrays the client reads:
//  - GetXcodeSDKs: from "xcodebuild -showsdks -json" and "xcodebuild
//    -version": seven strings per SDK, then the Xcode version and build;
//  - GetDevices: simulators from "xcrun simctl list devices available -j",
//    devices from "xcrun xctrace list devices"; ten strings per device;
//  - GetProvisionProfiles: the profiles in ~/Library/MobileDevice/
//    Provisioning Profiles, decoded with "security cms -D -i", that suit the
//    device and build type.
// Where the host lacks the tools or has nothing, the answer is an empty array
// and GetLastError says why.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "server/MethodTable.h"
#include "server/SessionState.h"

namespace srv {

nlohmann::json QueryXcodeSDKs(TSessionState& state);
nlohmann::json QueryDevices(TSessionState& state, bool device);
nlohmann::json QueryProvisionProfiles(TSessionState& state, const std::string& deviceId, int32_t kind);

// The readers of the tools' output, for QueryXcodeSDKs and QueryDevices.
// Each appends to answer and returns false when the output is not what the
// tool writes.
bool AppendSDKs(const std::string& showSdksJson, nlohmann::json* answer);
bool AppendSimulators(const std::string& simctlJson, nlohmann::json* answer);
void AppendDevices(const std::string& xctraceText, nlohmann::json* answer);
// One decoded profile (a property list) as the client's group, or false when
// the profile does not suit deviceId (empty: any) and kind.
bool AppendProfile(const std::string& plistXml, const std::string& path, const std::string& deviceId, int32_t kind,
                   nlohmann::json* answer);

void RegisterDeviceMethods(MethodTable& table);

}  // namespace srv
