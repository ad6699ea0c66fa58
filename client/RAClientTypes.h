// Value records, enumerations, operation codes and error numbers of the
// remote client core. Plain data only: no behaviour beyond Init.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ErrorCauses.h"
#include "credentials/RACredential.h"

// A date-time in days since 30 December 1899, with the time of day as the
// fraction (the convention of the wire's time stamps and the profile).
using TDateTime = double;

enum XcodePlatform : int32_t { pMacOSX = 0, piPhoneOS = 1, piPhoneSimulator = 2, pLinux = 3 };
enum DeviceType : int32_t { dtEmulator = 0, dtDevice = 1, dtSimulator = 2 };
enum BuildType : int32_t { btDebug = 0, btAdHoc = 1, btAppStore = 2 };

struct TRAFileInfo {
  std::string Name;
  int32_t Attr = 0;
  TDateTime Date = 0;
  int64_t Size = 0;
};
using TRAFileInfoArray = std::vector<TRAFileInfo>;

struct TRAXcodeSDKInfo {
  XcodePlatform Platform = pMacOSX;
  std::string Path;
  std::string Version;
  std::string Name;
  std::string DisplayName;
  std::string ProductVersion;
  std::string BuildVersion;
  std::string XcodeVersion;
  std::string XcodeBuildVersion;
};
using TRAXcodeSDKInfoArray = std::vector<TRAXcodeSDKInfo>;

struct TRADeviceInfo {
  DeviceType Kind = dtEmulator;
  std::string Id;
  std::string Name;
  std::string Target;
  bool Connected = false;
  bool Online = false;
  int32_t Height = 0;
  int32_t Width = 0;
  int32_t Density = 0;
  double DiagonalSize = 0;
};
using TRADeviceInfoArray = std::vector<TRADeviceInfo>;

struct TRAEntitlement {
  std::string AppIdentifier;
  std::vector<std::string> KeychainAccess;
  std::vector<std::string> ExtraKeyValues;
};

struct TRAProvisionProfileInfo {
  std::string Name;
  std::string Path;
  std::string TeamID;
  std::string TeamName;
  std::string UUID;
  std::vector<std::string> Devices;
  std::vector<std::string> Certificates;
  TRAEntitlement Entitlements;
};
using TRAProvisionProfileInfoArray = std::vector<TRAProvisionProfileInfo>;

// Upload file modes.
namespace filemode {
constexpr int32_t kNormal = 0;
constexpr int32_t kRunnable = 1;
constexpr int32_t kArchive = 2;
constexpr int32_t kExecutable = 3;
constexpr int32_t kScript = 5;
}  // namespace filemode


// Operation codes, combined with a cause as code * 256.
namespace opcode {
constexpr int32_t kCodeSignApplication = 1;
constexpr int32_t kGetXcodeSDKs = 2;
constexpr int32_t kCreateIPhoneArchiveFile = 3;
constexpr int32_t kCreateProductArchiveFile = 4;
constexpr int32_t kGetDeveloperID = 5;
constexpr int32_t kUploadArchive = 6;
constexpr int32_t kUploadScript = 7;
constexpr int32_t kUploadExecutable = 8;
constexpr int32_t kCreateAndroidPackageFile = 9;
constexpr int32_t kJarSignApplication = 10;
constexpr int32_t kZipAlignApplication = 11;
constexpr int32_t kGenerateKeyPair = 12;
constexpr int32_t kGetDevices = 13;
constexpr int32_t kGetAndroidTargets = 14;
constexpr int32_t kStartAndroidEmulator = 15;
constexpr int32_t kStripDebug = 16;
constexpr int32_t kCreateUniversalFile = 17;
constexpr int32_t kGetProvisionProfiles = 18;
constexpr int32_t kInstallIPhoneArchiveFile = 19;
constexpr int32_t kCreateUWPPackageFile = 20;
constexpr int32_t kSignUWPPackage = 21;

// The error number of an operation: its code in bits 8 to 15 OR the cause.
constexpr int32_t ErrNo(int32_t code, int32_t cause) { return (code << 8) | cause; }
}  // namespace opcode

// The reserved profile name that runs every operation on the local machine.
inline constexpr const char* kDummyProfileName = "@vld_@@dummy_@@@profile_name";
