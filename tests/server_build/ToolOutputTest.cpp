// The readers of the host tools' output (xcodebuild, simctl, xctrace, a
// decoded provisioning profile) and the command lines tdserver builds for
// them.
#include <gtest/gtest.h>

#include "platform/Process.h"
#include "server/DeviceMethods.h"
#include "server/HostTools.h"

namespace {

using nlohmann::json;

// Each Apple SDK adds seven strings: canonical name, display name, a flag ("1" for iphoneos, "0"
// for macosx), path, SDK version, product version and build version. The watchos entry adds
// nothing. Missing fields become "", and the number 14.2 becomes "14.2".
TEST(ToolOutput, SdksOfTheApplePlatformsInGroupsOfSeven) {
  const char* output = R"([
    {"canonicalName": "iphoneos17.2", "displayName": "iOS 17.2", "platform": "iphoneos",
     "sdkPath": "/X/iPhoneOS.sdk", "sdkVersion": "17.2", "productVersion": "17.2", "productBuildVersion": "21C52"},
    {"canonicalName": "watchos10.2", "platform": "watchos"},
    {"canonicalName": "macosx14.2", "displayName": "macOS 14.2", "platform": "macosx", "sdkPath": "/X/MacOSX.sdk",
     "sdkVersion": 14.2}
  ])";
  json answer = json::array();
  ASSERT_TRUE(srv::AppendSDKs(output, &answer));
  EXPECT_EQ(answer, json::array({"iphoneos17.2", "iOS 17.2", "1", "/X/iPhoneOS.sdk", "17.2", "17.2", "21C52",
                                 "macosx14.2", "macOS 14.2", "0", "/X/MacOSX.sdk", "14.2", "", ""}));
  // Empty output, an object instead of an array, an array of non-objects, or text that is not JSON
  // each make it return false.
  for (const char* bad : {"", "{}", "[1]", "not json"}) EXPECT_FALSE(srv::AppendSDKs(bad, &answer)) << bad;
}

TEST(ToolOutput, SimulatorsAndDevices) {
  json answer = json::array();
  ASSERT_TRUE(srv::AppendSimulators(R"({"devices": {
      "com.apple.CoreSimulator.SimRuntime.iOS-17-2": [
        {"name": "iPhone 15", "udid": "SIM-1", "state": "Booted"},
        {"name": "iPad Air", "udid": "SIM-2", "state": "Shutdown"}]}})",
                                    &answer));
  // Each simulator adds ten strings: "2", the name, the runtime key turned into "iOS 17.2", the
  // udid, "true", "true" only when the state is Booted, and four "0".
  EXPECT_EQ(answer, json::array({"2", "iPhone 15", "iOS 17.2", "SIM-1", "true", "true", "0", "0", "0", "0",  //
                                 "2", "iPad Air", "iOS 17.2", "SIM-2", "true", "false", "0", "0", "0", "0"}));
  // An entry that is not an object makes the whole call fail.
  EXPECT_FALSE(srv::AppendSimulators(R"({"devices": {"x": [1]}})", &answer));

  json devices = json::array();
  // Only lines under "== Devices ==" of the form "name (version) (id)" are kept, each as ten
  // strings starting with "1". The blank line, the offline section and the simulators are skipped,
  // and an apostrophe in a name is kept.
  srv::AppendDevices("== Devices ==\nbuild-mac (14.2) (MAC-ID)\nTester's iPhone (17.1.2) (00008030-0001)\n\n"
                     "== Devices Offline ==\nOld iPad (15.0) (OFF-1)\n== Simulators ==\niPhone 15 (17.2) (SIM-1)\n",
                     &devices);
  EXPECT_EQ(devices, json::array({"1", "build-mac", "14.2", "MAC-ID", "true", "true", "0", "0", "0", "0",  //
                                  "1", "Tester's iPhone", "17.1.2", "00008030-0001", "true", "true", "0", "0", "0",
                                  "0"}));
}

// getTaskAllow chooses that entitlement's value. devicesXml is added as the last key of the outer
// dict, or nothing when it is empty.
std::string Profile(bool getTaskAllow, const std::string& devicesXml) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Name</key><string>Team Dev</string>
  <key>TeamName</key><string>Tester Ltd</string>
  <key>TeamIdentifier</key><array><string>TEAM1</string></array>
  <key>UUID</key><string>U-1</string>
  <key>DeveloperCertificates</key><array><data>
    QUJD
    REVG</data></array>
  <key>Entitlements</key><dict>
    <key>application-identifier</key><string>TEAM1.com.x.app</string>
    <key>keychain-access-groups</key><array><string>TEAM1.*</string></array>
    <key>get-task-allow</key>)") +
         (getTaskAllow ? "<true/>" : "<false/>") + R"(
    <key>aps-environment</key><string>development</string>
  </dict>)" + devicesXml + "</dict></plist>";
}

TEST(ToolOutput, ProvisioningProfileGroupsAndTheirChoice) {
  const std::string devices = "<key>ProvisionedDevices</key><array><string>D1</string><string>D2</string></array>";
  json answer = json::array();
  ASSERT_TRUE(srv::AppendProfile(Profile(true, devices), "/p/x.mobileprovision", "D2", 0, &answer));
  // The whitespace inside the certificate data is removed ("QUJD" plus "REVG" gives "QUJDREVG").
  // Devices, certificates, keychain groups and the other entitlements each come after their count,
  // and the other entitlements are written as key=value.
  EXPECT_EQ(answer, json::array({"Team Dev", "/p/x.mobileprovision", "TEAM1", "Tester Ltd", "U-1", "2", "D1", "D2", "1",
                                 "QUJDREVG", "TEAM1.com.x.app", "1", "TEAM1.*", "2", "get-task-allow=true",
                                 "aps-environment=development"}));
  // As the cases show, kind 0 needs the device to be listed. Kind 1 needs get-task-allow to be
  // false and the device listed or ProvisionsAllDevices set. Kind 2 needs get-task-allow to be
  // false and no device list.
  struct Case {
    bool getTaskAllow;
    std::string devices;
    std::string deviceId;
    int32_t kind;
    bool suits;
  } cases[] = {
      {true, devices, "D3", 0, false},  // not provisioned for the device
      {true, devices, "", 1, false},    // a debug profile is not ad hoc
      {false, devices, "D1", 1, true},  // ad hoc
      {false, devices, "", 2, false},   // with devices it is not for the store
      {false, "", "", 2, true},         // store
      {false, "<key>ProvisionsAllDevices</key><true/>", "ANY", 1, true},
  };
  for (const Case& c : cases) {
    json out = json::array();
    EXPECT_EQ(srv::AppendProfile(Profile(c.getTaskAllow, c.devices), "p", c.deviceId, c.kind, &out), c.suits)
        << c.deviceId << " " << c.kind;
  }
  json out = json::array();
  // A root that is not a dict is refused, and so is a DOCTYPE that declares an entity.
  EXPECT_FALSE(srv::AppendProfile("<plist><array/></plist>", "p", "", 0, &out));
  EXPECT_FALSE(srv::AppendProfile("<!DOCTYPE x [<!ENTITY a 'b'>]><plist><dict/></plist>", "p", "", 0, &out));
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  // Covers an empty argument, an inner quote, trailing backslashes, a tab, and a leading double
  // backslash; each must come back from SplitCommandLine exactly as given, after the program path.
  std::vector<std::string> args = {"plain", "", "two words", "quote\"inside", "trailing\\", "dir\\ \\\"x\\\\\"",
                                   "tab\there", "C:\\path with\\", "\\\\server\\share"};
  std::vector<std::string> split = platform::SplitCommandLine(platform::JoinCommandLine("/usr/bin/tool", args));
  ASSERT_EQ(split.size(), args.size() + 1);
  EXPECT_EQ(split[0], "/usr/bin/tool");
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(split[i + 1], args[i]) << i;
}

}  // namespace
