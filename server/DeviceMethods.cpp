/*
 * Gathers what the build host offers by running its command-line tools and turning their output
 * into flat JSON string arrays for the client. QueryTool and QueryToolAll run a tool and, when it
 * is missing or fails, record the error on the session through TSessionState::Fail. The Append
 * readers each parse one tool's output and push fixed-width groups of strings: JSON from
 * xcodebuild and simctl, plain text from xctrace, and XML property lists from security cms. Each
 * Query function pairs a run with its reader and leaves an error for GetLastError when the result
 * is empty. RegisterDeviceMethods binds the Query functions to catalogue methods.
 */
#include "server/DeviceMethods.h"

#include <algorithm>

#include <pugixml.hpp>

#include "common/Text.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "server/ConnectionMethods.h"
#include "server/HostTools.h"
#include "platform/Process.h"

namespace srv {

using nlohmann::json;

namespace {

// Runs a query tool; false with the session's error when it is missing or fails.
bool QueryTool(TSessionState& state, const std::string& tool, const std::vector<std::string>& args,
               std::string* output) {
  // RunRequiredTool fills code and error on failure, and both pass to the session unchanged. Fail
  // returns false, so the failure value is also this function's result.
  std::string error;
  int32_t code = 0;
  if (!RunRequiredTool(tool, args, std::string(), output, &error, &code)) return state.Fail(code, error);
  return true;
}

// 8 MiB, that is 8,388,608 bytes. KeepOutput caps what is kept, so an answer that reaches the cap
// is taken as cut short and refused below.
constexpr size_t kQueryOutput = 8 * 1024 * 1024;  // the most a query's output may be

// Unlike QueryTool, this looks the tool up itself and keeps its output under kQueryOutput. A tool
// that is absent or cannot start gives kErrToolMissing; a non-zero exit or an overlong answer
// gives kErrToolFailed.
bool QueryToolAll(TSessionState& state, const std::string& tool, const std::vector<std::string>& args,
                  std::string* output) {
  std::string path = FindHostTool(tool);
  if (path.empty()) return state.Fail(kErrToolMissing, text::Format("This build host has no %s tool", tool.c_str()));
  TToolRunOptions options;
  options.KeepOutput = kQueryOutput;
  // With no per-line handler, the whole output is collected into result.Output.
  options.OnLine = nullptr;
  TToolResult result;
  std::string error;
  if (!RunHostTool(platform::JoinCommandLine(path, args), options, &result, &error))
    return state.Fail(kErrToolMissing, "Cannot start " + tool + ": " + error);
  if (result.ExitCode != 0)
    return state.Fail(kErrToolFailed, text::Format("%s failed with exit code %d", tool.c_str(), result.ExitCode));
  // An answer of exactly 8 MiB is also refused, because it cannot be told apart from one cut at
  // the cap.
  if (result.Output.size() >= kQueryOutput) return state.Fail(kErrToolFailed, tool + " answered too much");
  *output = std::move(result.Output);
  return true;
}

// A missing key, or a value that is neither string nor number, gives "", so every group keeps its
// width. A number is written with dump, so 17 gives "17".
std::string StringField(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

// This ordinal is the platform number the client receives in each SDK group. -1 marks a platform
// that AppendSDKs skips.
int PlatformOrdinal(const std::string& platform) {
  if (platform == "macosx") return 0;
  if (platform == "iphoneos") return 1;
  if (platform == "iphonesimulator") return 2;
  return -1;
}

// "com.apple.CoreSimulator.SimRuntime.iOS-17-2" -> "iOS 17.2"
std::string RuntimeName(const std::string& runtime) {
  // With no '.', find_last_of returns npos, and npos + 1 wraps to 0, so the whole string is taken.
  // A name without '-', such as "watchOS", comes back unchanged.
  std::string name = runtime.substr(runtime.find_last_of('.') + 1);
  size_t dash = name.find('-');
  if (dash == std::string::npos) return name;
  std::string version = name.substr(dash + 1);
  std::replace(version.begin(), version.end(), '-', '.');
  return name.substr(0, dash) + " " + version;
}

// Ten strings: kind, name, target, id, connected, online, height, width,
// density, diagonal size.
void AppendDevice(json* answer, int kind, const std::string& name, const std::string& target, const std::string& id,
                  bool online) {
  // Connected is always "true" and the four size fields are "0", so each device adds exactly ten
  // strings.
  for (const std::string& value :
       {std::to_string(kind), name, target, id, std::string("true"), std::string(online ? "true" : "false"),
        std::string("0"), std::string("0"), std::string("0"), std::string("0")})
    answer->push_back(value);
}

// --- Property lists -------------------------------------------------------------

pugi::xml_node ValueOf(pugi::xml_node dict, const char* key) {
  // Property-list dicts alternate <key> elements with value elements, so the value is the element
  // after the matching key. A missing key gives an empty node. Further pugixml queries on an empty
  // node return empty results, so chained lookups on an absent "Entitlements" yield "".
  for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key"))
    if (std::string(k.text().get()) == key) return k.next_sibling();
  return {};
}

std::string TextOf(pugi::xml_node value) {
  std::string name = value.name();
  // Booleans are the empty elements <true/> and <false/>, so the element name is the value.
  if (name == "true" || name == "false") return name;
  std::string t = value.text().get();
  // Base64 in <data> is split over lines, so every character up to and including space is dropped
  // before trimming.
  if (name == "data") t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c <= ' '; }), t.end());
  return text::Trim(t);
}

std::vector<std::string> ArrayOf(pugi::xml_node value) {
  std::vector<std::string> items;
  // Only element children become items; text and comment nodes between them are skipped. A value
  // that is not an array gives no items.
  if (std::string(value.name()) != "array") return items;
  for (pugi::xml_node item : value.children())
    if (item.type() == pugi::node_element) items.push_back(TextOf(item));
  return items;
}

void AppendCounted(const std::vector<std::string>& items, json* answer) {
  // The count comes first so the client knows how many items follow: {"a","b"} adds "2", "a", "b".
  answer->push_back(std::to_string(items.size()));
  for (const std::string& item : items) answer->push_back(item);
}

}  // namespace

// Each served SDK adds seven strings. Parsing without exceptions turns malformed text into a
// non-array, which returns false. Groups already appended stay in answer, and QueryXcodeSDKs then
// answers with a fresh empty array.
bool AppendSDKs(const std::string& showSdksJson, json* answer) {
  json sdks = json::parse(showSdksJson, nullptr, false);
  if (!sdks.is_array()) return false;
  for (const json& sdk : sdks) {
    if (!sdk.is_object()) return false;
    int platform = PlatformOrdinal(StringField(sdk, "platform"));
    if (platform < 0) continue;  // watch, tv and vision SDKs are not served
    for (const std::string& value :
         {StringField(sdk, "canonicalName"), StringField(sdk, "displayName"), std::to_string(platform),
          StringField(sdk, "sdkPath"), StringField(sdk, "sdkVersion"), StringField(sdk, "productVersion"),
          StringField(sdk, "productBuildVersion")})
      answer->push_back(value);
  }
  return true;
}

// "devices" maps each runtime identifier to its simulators. Each simulator becomes kind 2, with
// the runtime's short name as target, its udid as id, and online only when its state is "Booted".
bool AppendSimulators(const std::string& simctlJson, json* answer) {
  json list = json::parse(simctlJson, nullptr, false);
  if (!list.is_object() || !list.contains("devices") || !list["devices"].is_object()) return false;
  for (const auto& [runtime, devices] : list["devices"].items()) {
    if (!devices.is_array()) return false;
    for (const json& device : devices) {
      if (!device.is_object()) return false;
      AppendDevice(answer, 2, StringField(device, "name"), RuntimeName(runtime), StringField(device, "udid"),
                   StringField(device, "state") == "Booted");
    }
  }
  return true;
}

void AppendDevices(const std::string& xctraceText, json* answer) {
  // xctrace prints sections headed by "== ... ==". Any heading other than "== Devices ==" turns
  // reading off, so lines under other sections are skipped.
  bool inDevices = false;
  for (std::string line : text::Split(xctraceText, '\n')) {
    line = text::Trim(line);
    if (text::StartsWith(line, "==")) {
      inDevices = line == "== Devices ==";
      continue;
    }
    if (!inDevices || line.empty() || line.back() != ')') continue;
    // "Name (version) (id)"
    size_t idOpen = line.rfind(" (");
    if (idOpen == std::string::npos) continue;
    // The id lies between the last " (" and the final ")": size - idOpen - 3 drops those three
    // characters. For "Pad (17.2) (AB1)" this gives "AB1".
    std::string id = line.substr(idOpen + 2, line.size() - idOpen - 3);
    std::string rest = line.substr(0, idOpen);
    std::string name = rest, version;
    // When a second parenthesised group precedes the id, that group is the version. A line with
    // only one group keeps its whole rest as the name and an empty version.
    if (!rest.empty() && rest.back() == ')') {
      size_t versionOpen = rest.rfind(" (");
      if (versionOpen != std::string::npos) {
        version = rest.substr(versionOpen + 2, rest.size() - versionOpen - 3);
        name = rest.substr(0, versionOpen);
      }
    }
    AppendDevice(answer, 1, name, version, id, true);
  }
}

bool AppendProfile(const std::string& plistXml, const std::string& path, const std::string& deviceId, int32_t kind,
                   json* answer) {
  pugi::xml_document doc;
  // The doctype declaration that property lists carry is skipped rather than kept as a node.
  if (!doc.load_buffer(plistXml.data(), plistXml.size(), pugi::parse_default & ~pugi::parse_doctype)) return false;
  pugi::xml_node dict = doc.child("plist").child("dict");
  if (!dict) return false;
  pugi::xml_node entitlements = ValueOf(dict, "Entitlements");
  std::vector<std::string> devices = ArrayOf(ValueOf(dict, "ProvisionedDevices"));
  bool allDevices = TextOf(ValueOf(dict, "ProvisionsAllDevices")) == "true";
  bool debug = TextOf(ValueOf(entitlements, "get-task-allow")) == "true";
  // Kind 0 takes only profiles with get-task-allow true. Kind 1 takes non-debug profiles that list
  // devices or provision all of them. Kind 2 takes non-debug profiles with neither. A non-debug
  // profile listing three devices suits kind 1 but not kind 2.
  bool suits = kind == 0 ? debug : kind == 1 ? (!debug && (!devices.empty() || allDevices))
                                             : (!debug && devices.empty() && !allDevices);
  if (!suits) return false;
  // A given device id must appear in ProvisionedDevices, unless the profile provisions all
  // devices.
  if (!deviceId.empty() && !allDevices && std::find(devices.begin(), devices.end(), deviceId) == devices.end())
    return false;

  std::vector<std::string> teams = ArrayOf(ValueOf(dict, "TeamIdentifier"));
  for (const std::string& value : {TextOf(ValueOf(dict, "Name")), path, teams.empty() ? std::string() : teams[0],
                                   TextOf(ValueOf(dict, "TeamName")), TextOf(ValueOf(dict, "UUID"))})
    answer->push_back(value);
  AppendCounted(devices, answer);
  AppendCounted(ArrayOf(ValueOf(dict, "DeveloperCertificates")), answer);
  answer->push_back(TextOf(ValueOf(entitlements, "application-identifier")));
  AppendCounted(ArrayOf(ValueOf(entitlements, "keychain-access-groups")), answer);
  std::vector<std::string> extra;
  // The remaining scalar entitlements are sent as key=value. Arrays, dicts and the two
  // entitlements already sent are left out, so <key>get-task-allow</key><true/> gives
  // "get-task-allow=true".
  for (pugi::xml_node k = entitlements.child("key"); k; k = k.next_sibling("key")) {
    std::string key = k.text().get();
    std::string kindName = k.next_sibling().name();
    if (key == "application-identifier" || key == "keychain-access-groups" || kindName == "array" ||
        kindName == "dict")
      continue;
    extra.push_back(key + "=" + TextOf(k.next_sibling()));
  }
  AppendCounted(extra, answer);
  return true;
}

json QueryXcodeSDKs(TSessionState& state) {
  json answer = json::array();
  std::string sdks, version;
  // Both runs must succeed before anything is parsed. When either fails, the session already holds
  // its error and the answer is empty.
  if (!QueryToolAll(state, "xcodebuild", {"-showsdks", "-json"}, &sdks) ||
      !QueryTool(state, "xcodebuild", {"-version"}, &version))
    return answer;
  if (!AppendSDKs(sdks, &answer)) {
    state.Fail(kErrToolFailed, "Unexpected output of xcodebuild -showsdks");
    return json::array();
  }
  // "Xcode 15.1\nBuild version 15C65"
  std::string xcode, build;
  // The prefixes are 6 and 14 characters long. A missing line leaves its string empty, so two
  // trailing entries are always appended.
  for (const std::string& line : text::Split(version, '\n')) {
    std::string t = text::Trim(line);
    if (text::StartsWith(t, "Xcode ")) xcode = t.substr(6);
    if (text::StartsWith(t, "Build version ")) build = t.substr(14);
  }
  answer.push_back(xcode);
  answer.push_back(build);
  // A size of 2 means only the version and build arrived and no SDK group. That answer is still
  // returned, with the error left.
  if (answer.size() <= 2) state.Fail(kErrToolFailed, "This build host has no SDKs for the Apple platforms");
  return answer;
}

json QueryDevices(TSessionState& state, bool device) {
  json answer = json::array();
  std::string output;
  // The flag chooses connected devices through xctrace or available simulators through simctl.
  // Each failure path returns an empty array.
  if (device) {
    if (!QueryToolAll(state, "xcrun", {"xctrace", "list", "devices"}, &output)) return answer;
    AppendDevices(output, &answer);
  } else {
    if (!QueryToolAll(state, "xcrun", {"simctl", "list", "devices", "available", "-j"}, &output)) return answer;
    if (!AppendSimulators(output, &answer)) {
      state.Fail(kErrToolFailed, "Unexpected output of xcrun simctl");
      return json::array();
    }
  }
  if (answer.empty()) state.Fail(kErrToolFailed, device ? "No devices are connected" : "No simulators are available");
  return answer;
}

json QueryProvisionProfiles(TSessionState& state, const std::string& deviceId, int32_t kind) {
  json answer = json::array();
  std::string dir = platform::GetEnv("HOME") + "/Library/MobileDevice/Provisioning Profiles";
  std::vector<platform::DirEntry> entries;
  std::string error;
  // An unset HOME would make dir the relative path "/Library/...", so an empty HOME counts as
  // having no profiles.
  if (platform::GetEnv("HOME").empty() || !platform::ListDirectory(dir, &entries, &error)) {
    state.Fail(5, "This build host has no provisioning profiles");
    return answer;
  }
  // Sorting by name makes the answer's order independent of the order in which the directory is
  // listed.
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& entry : entries) {
    if (entry.info.isDir || !text::EndsWithText(entry.name, ".mobileprovision")) continue;
    std::string path = dir + "/" + entry.name, plist;
    // A profile that cannot be decoded drops the whole answer with the session's error. A profile
    // that does not suit just adds nothing, because AppendProfile's false is not checked.
    if (!QueryToolAll(state, "security", {"cms", "-D", "-i", path}, &plist)) return json::array();
    AppendProfile(plist, path, deviceId, kind, &answer);
  }
  if (answer.empty()) state.Fail(kErrToolFailed, "No provisioning profile suits the device and build type");
  return answer;
}

void RegisterDeviceMethods(MethodTable& table) {
  // The index given to SetJson follows the input indexes each handler reads: 0 with no inputs, 1
  // after the flag, 2 after the device id and kind.
  RegisterCatalogueMethod(table, "GetXcodeSDKs", [](MethodCall& call) { call.SetJson(0, QueryXcodeSDKs(SessionOf(call))); });
  RegisterCatalogueMethod(table, "GetDevices",
                          [](MethodCall& call) { call.SetJson(1, QueryDevices(SessionOf(call), call.Bool(0))); });
  RegisterCatalogueMethod(table, "GetProvisionProfiles", [](MethodCall& call) {
    call.SetJson(2, QueryProvisionProfiles(SessionOf(call), call.Text(0), call.Int32(1)));
  });
}

}  // namespace srv
