// Readers of the server's JSON answers that carry records: the SDK list, the
// device list, the provisioning profiles and the directory listing. Each
// answer is a flat JSON array of strings. A reader either fills its whole
// result and returns true, or returns false with a text naming the fault (too
// few elements, a count beyond the end, a non-number where a number belongs,
// a value outside its enumeration) and leaves the result empty.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "client/RAClientTypes.h"

namespace ra {

// Groups of seven (name, display name, platform ordinal, path, version,
// product version, build version) followed by the Xcode version and build
// version. Needs at least three elements.
bool ParseXcodeSDKs(const nlohmann::json& answer, TRAXcodeSDKInfoArray& result, std::string* error);

// Ten per device: kind ordinal, name, target, id, connected, online, height,
// width, density, diagonal size.
bool ParseDevices(const nlohmann::json& answer, TRADeviceInfoArray& result, std::string* error);

// One variable-length group per profile: name, path, team id, team name,
// UUID, then counted lists of devices and certificates, the application
// identifier, counted lists of keychain access entries and extra key values.
bool ParseProvisionProfiles(const nlohmann::json& answer, TRAProvisionProfileInfoArray& result,
                            std::string* error);

// The listed directory, then per entry name and attributes, followed by
// TSDate, TSTime and size when includesTimeStamp. The first record carries
// the directory as its name. An empty array gives an empty result.
bool ParseFileList(const nlohmann::json& answer, bool includesTimeStamp, TRAFileInfoArray& result,
                   std::string* error);

// Strict decimal readers used by the parsers: the whole text must be the
// number, within range. A diagonal size may use "." or "," as its decimal
// separator.
bool ParseInt32(const std::string& text, int32_t* value);
bool ParseDecimal(const std::string& text, double* value);

}  // namespace ra
