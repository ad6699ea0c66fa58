// The readers of the SDK, device, provisioning-profile and file-list answers:
// well-formed answers fill every field; malformed ones fail whole.
#include <gtest/gtest.h>

#include "client/RAAnswerParsers.h"
#include "common/TimeStamp.h"

namespace {

using nlohmann::json;

// Builds one seven-element SDK group in the order the SDK reader expects: name, display name,
// platform number as text, path, a fifth element, product version and build version. The test
// below shows that Version is filled from the product version, not from this fifth element.
json Sdk(const std::string& name, const std::string& platform) {
  return json::array({name, name + " SDK", platform, "/SDKs/" + name, "v-ignored", "17.2", "21C52"});
}

// Flattens arrays by one level, so groups built separately join into the single flat array the
// readers take. For example, two seven-element SDK groups plus a two-element tail give sixteen
// elements.
json Concat(std::initializer_list<json> parts) {
  json all = json::array();
  for (const json& part : parts)
    for (const json& e : part) all.push_back(e);
  return all;
}

// The sixteen elements make two groups of seven plus the trailing Xcode version and build, which
// every SDK receives: the first SDK's XcodeVersion and the second's XcodeBuildVersion both come
// from that tail. Platform text "1" maps to piPhoneOS and "0" to pMacOSX.
TEST(ParseXcodeSDKs, GroupsOfSevenThenXcodeVersions) {
  json answer = Concat({Sdk("iphoneos", "1"), Sdk("macosx", "0"), json::array({"15.1", "15C65"})});
  TRAXcodeSDKInfoArray sdks;
  std::string error;
  ASSERT_TRUE(ra::ParseXcodeSDKs(answer, sdks, &error)) << error;
  ASSERT_EQ(sdks.size(), 2u);
  EXPECT_EQ(sdks[0].Name, "iphoneos");
  EXPECT_EQ(sdks[0].DisplayName, "iphoneos SDK");
  EXPECT_EQ(sdks[0].Platform, piPhoneOS);
  EXPECT_EQ(sdks[0].Path, "/SDKs/iphoneos");
  EXPECT_EQ(sdks[0].Version, "17.2");  // the product version, not the group's own
  EXPECT_EQ(sdks[0].ProductVersion, "17.2");
  EXPECT_EQ(sdks[0].BuildVersion, "21C52");
  EXPECT_EQ(sdks[0].XcodeVersion, "15.1");
  EXPECT_EQ(sdks[1].XcodeBuildVersion, "15C65");
  EXPECT_EQ(sdks[1].Platform, pMacOSX);
}

// Each device is ten texts: kind, name, target, id, connected, online, height, width, density and
// diagonal, so twenty elements give two devices. Kind "1" reads as dtDevice and "0" as dtEmulator,
// and a height of -1 is kept as an ordinary number.
TEST(ParseDevices, TenFieldsPerDevice) {
  json answer = json::array({"1", "iPhone", "ios17", "00008030-ABC", "true", "false", "2532", "1170", "460", "6.1",
                             "0", "Pixel", "android-34", "emulator-5554", "TRUE", "true", "-1", "0", "420", "6,3"});
  TRADeviceInfoArray devices;
  std::string error;
  ASSERT_TRUE(ra::ParseDevices(answer, devices, &error)) << error;
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Kind, dtDevice);
  EXPECT_EQ(devices[0].Name, "iPhone");
  EXPECT_EQ(devices[0].Target, "ios17");
  EXPECT_EQ(devices[0].Id, "00008030-ABC");
  EXPECT_TRUE(devices[0].Connected);
  EXPECT_FALSE(devices[0].Online);
  EXPECT_EQ(devices[0].Height, 2532);
  EXPECT_EQ(devices[0].Width, 1170);
  EXPECT_EQ(devices[0].Density, 460);
  EXPECT_DOUBLE_EQ(devices[0].DiagonalSize, 6.1);
  EXPECT_EQ(devices[1].Kind, dtEmulator);
  EXPECT_FALSE(devices[1].Connected);  // only "true" exactly
  EXPECT_EQ(devices[1].Height, -1);
  EXPECT_DOUBLE_EQ(devices[1].DiagonalSize, 6.3);  // a comma as decimal separator
}

// A profile starts with five fixed fields (name, path, team ID, team name, UUID). Then come a
// counted device list, a counted certificate list, the app identifier, a counted keychain-access
// list and a counted list of extra key=value texts. Profile 1 reads "2" d1 d2, "1" cert1, the
// identifier, "0", then "1" and one extra; profile 2 has empty device and certificate lists and
// two keychain entries.
TEST(ParseProvisionProfiles, VariableLengthGroups) {
  json answer = json::array({"Dev", "/p/dev.mobileprovision", "T1", "Team", "U-1",  // profile 1
                             "2", "d1", "d2", "1", "cert1", "T1.com.x.app", "0", "1", "aps-environment=development",
                             "Dist", "/p/dist.mobileprovision", "T2", "Team 2", "U-2",  // profile 2
                             "0", "0", "T2.*", "2", "k1", "k2", "0"});
  TRAProvisionProfileInfoArray profiles;
  std::string error;
  ASSERT_TRUE(ra::ParseProvisionProfiles(answer, profiles, &error)) << error;
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].Name, "Dev");
  EXPECT_EQ(profiles[0].Path, "/p/dev.mobileprovision");
  EXPECT_EQ(profiles[0].TeamID, "T1");
  EXPECT_EQ(profiles[0].TeamName, "Team");
  EXPECT_EQ(profiles[0].UUID, "U-1");
  EXPECT_EQ(profiles[0].Devices, (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(profiles[0].Certificates, (std::vector<std::string>{"cert1"}));
  EXPECT_EQ(profiles[0].Entitlements.AppIdentifier, "T1.com.x.app");
  EXPECT_TRUE(profiles[0].Entitlements.KeychainAccess.empty());
  EXPECT_EQ(profiles[0].Entitlements.ExtraKeyValues, (std::vector<std::string>{"aps-environment=development"}));
  EXPECT_EQ(profiles[1].Entitlements.KeychainAccess, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_TRUE(profiles[1].Devices.empty());
}

// With time stamps the first element becomes entry 0 with Attr and Size 0, and each further entry
// takes five fields: name, attributes, day, milliseconds in the day and size. Eleven elements thus
// give the directory plus two entries, and 43200000 ms is noon of day 739000.
TEST(ParseFileList, DirectoryRecordFirstThenEntries) {
  TRAFileInfoArray files;
  std::string error;
  ASSERT_TRUE(ra::ParseFileList(json::array({"work\\out", "a.o", "32", "739000", "43200000", "1234", "sub", "16",
                                             "739001", "0", "0"}),
                                true, files, &error))
      << error;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].Name, "work\\out");
  EXPECT_EQ(files[0].Attr, 0);
  EXPECT_EQ(files[0].Size, 0);
  EXPECT_EQ(files[1].Name, "a.o");
  EXPECT_EQ(files[1].Attr, 32);
  EXPECT_DOUBLE_EQ(files[1].Date, TimeStampToDateTime({739000, 43200000}));
  EXPECT_EQ(files[1].Size, 1234);
  EXPECT_EQ(files[2].Attr, 16);

  // Without time stamps each entry is only a name and attributes, and Date stays 0. The three
  // earlier entries are replaced, not appended to.
  ASSERT_TRUE(ra::ParseFileList(json::array({"d", "x", "16", "y", "32"}), false, files, &error)) << error;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2].Name, "y");
  EXPECT_EQ(files[2].Date, 0);

  // An empty array is a valid, empty answer and clears the previous result.
  ASSERT_TRUE(ra::ParseFileList(json::array(), true, files, &error));
  EXPECT_TRUE(files.empty());
}

// Every malformed answer fails and leaves the result empty, whatever was in it.
struct MalformedCase {
  const char* what;
  const char* kind;  // sdk, dev, prof, list, list-ts
  // The whole answer handed to the reader, well-formed except for the one defect the case names.
  json answer;
};

class MalformedAnswer : public ::testing::TestWithParam<MalformedCase> {};

// Each branch fills a result that already holds three default elements, so the size check proves
// that a failing reader clears it. ok starts true, so only a reported failure passes. "list" and
// "list-ts" both go to the file-list reader and differ only in the time-stamp flag.
TEST_P(MalformedAnswer, FailsWholeWithAText) {
  const MalformedCase& c = GetParam();
  std::string error;
  bool ok = true;
  size_t size = 99;
  std::string kind = c.kind;
  if (kind == "sdk") {
    TRAXcodeSDKInfoArray r(3);
    ok = ra::ParseXcodeSDKs(c.answer, r, &error);
    size = r.size();
  } else if (kind == "dev") {
    TRADeviceInfoArray r(3);
    ok = ra::ParseDevices(c.answer, r, &error);
    size = r.size();
  } else if (kind == "prof") {
    TRAProvisionProfileInfoArray r(3);
    ok = ra::ParseProvisionProfiles(c.answer, r, &error);
    size = r.size();
  } else {
    TRAFileInfoArray r(3);
    ok = ra::ParseFileList(c.answer, kind == "list-ts", r, &error);
    size = r.size();
  }
  EXPECT_FALSE(ok) << c.what;
  EXPECT_EQ(size, 0u) << c.what;
  // Every reader's error text must carry "Malformed", whatever part failed.
  EXPECT_NE(error.find("Malformed"), std::string::npos) << c.what << ": " << error;
}

// A well-formed ten-field device, used as the good part in front of a defect.
json Device() { return json::array({"1", "n", "t", "id", "true", "true", "1", "2", "3", "4.5"}); }

// The five fixed fields every profile begins with, before its counts.
json ProfileHead() { return json::array({"n", "p", "t", "tn", "u"}); }

// Each case breaks one rule. An SDK answer needs at least one whole group of seven before the two
// Xcode versions, a numeric platform in range (4 is rejected) and only string elements. Device
// fields must be strings, with a height within 32 bits (4294967296 is 2^32), a non-empty diagonal
// and a kind other than 3. Profile counts must be non-negative numbers that fit in what remains.
// File entries must be whole, and a time of 86400000 ms, a full day, is out of range.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedAnswer,
    ::testing::Values(
        MalformedCase{"sdk: not an array", "sdk", json::object()},
        MalformedCase{"sdk: only the Xcode versions", "sdk", json::array({"15.1", "15C65"})},
        MalformedCase{"sdk: incomplete group", "sdk", json::array({"a", "b", "1", "p", "v", "15.1", "15C65"})},
        MalformedCase{"sdk: platform not a number", "sdk", Concat({Sdk("x", "one"), json::array({"1", "2"})})},
        MalformedCase{"sdk: platform out of range", "sdk", Concat({Sdk("x", "4"), json::array({"1", "2"})})},
        MalformedCase{"sdk: a number element", "sdk", Concat({Sdk("x", "1"), json::array({"1", 2})})},
        MalformedCase{"dev: short entry", "dev", Concat({Device(), json::array({"1", "n"})})},
        MalformedCase{"dev: height not a number", "dev",
                      json::array({"1", "n", "t", "id", "true", "true", "12px", "2", "3", "4.5"})},
        MalformedCase{"dev: height beyond 32 bits", "dev",
                      json::array({"1", "n", "t", "id", "true", "true", "4294967296", "2", "3", "4.5"})},
        MalformedCase{"dev: empty diagonal", "dev", json::array({"1", "n", "t", "id", "true", "true", "1", "2", "3", ""})},
        MalformedCase{"dev: kind out of range", "dev",
                      json::array({"3", "n", "t", "id", "true", "true", "1", "2", "3", "4"})},
        MalformedCase{"dev: null element", "dev", json::array({"1", "n", "t", nullptr, "true", "true", "1", "2", "3", "4"})},
        MalformedCase{"prof: device count beyond the end", "prof",
                      Concat({ProfileHead(), json::array({"1000000", "d", "0", "a", "0", "0"})})},
        MalformedCase{"prof: negative count", "prof", Concat({ProfileHead(), json::array({"-1", "0", "a", "0", "0", "x"})})},
        MalformedCase{"prof: count not a number", "prof",
                      Concat({ProfileHead(), json::array({"two", "0", "a", "0", "0", "x"})})},
        MalformedCase{"prof: missing last count", "prof",
                      Concat({ProfileHead(), json::array({"0", "0", "a", "0", "x", "y"}), ProfileHead(),
                              json::array({"0", "0", "a", "0"})})},
        MalformedCase{"prof: second count runs past the end", "prof",
                      Concat({ProfileHead(), json::array({"1", "d", "0", "a", "0", "3", "x"})})},
        MalformedCase{"list: trailing name without attributes", "list", json::array({"d", "x", "16", "y"})},
        MalformedCase{"list: attributes not a number", "list", json::array({"d", "x", "dir"})},
        MalformedCase{"list-ts: entry cut short", "list-ts", json::array({"d", "x", "32", "739000", "0"})},
        MalformedCase{"list-ts: six fields per entry", "list-ts",
                      json::array({"d", "x", "32", "739000", "0", "5", "t", "y", "32", "739000", "0", "5", "t"})},
        MalformedCase{"list-ts: time beyond a day", "list-ts", json::array({"d", "x", "32", "739000", "86400000", "5"})},
        MalformedCase{"list: not an array", "list", json("d")}));

// ParseInt32 takes the whole text as a decimal with an optional sign and no spaces, within int32:
// -2147483648 passes, while 2147483648 (one past the maximum), hex, fractions and a lone sign
// fail. ParseDecimal takes a comma as the decimal point but refuses nan, inf, an overflow such as
// 1e400, trailing text and a second comma.
TEST(StrictNumbers, WholeTextInRange) {
  int32_t v = 0;
  EXPECT_TRUE(ra::ParseInt32("-2147483648", &v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_TRUE(ra::ParseInt32("+7", &v));
  EXPECT_EQ(v, 7);
  for (const char* bad : {"", " 1", "1 ", "2147483648", "0x10", "1.0", "+", "-"}) EXPECT_FALSE(ra::ParseInt32(bad, &v)) << bad;
  double d = 0;
  EXPECT_TRUE(ra::ParseDecimal("5,5", &d));
  EXPECT_DOUBLE_EQ(d, 5.5);
  for (const char* bad : {"", "nan", "inf", "1e400", "5.5in", "1,2,3"}) EXPECT_FALSE(ra::ParseDecimal(bad, &d)) << bad;
}

}  // namespace
