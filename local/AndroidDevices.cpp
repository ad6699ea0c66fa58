// Android devices and emulators: the device list (android tool, adb, the
// devices' build.prop and window manager, the emulator console), the
// platform targets, launchers and starting an emulator.
#include <cmath>

#include "common/Text.h"
#include "local/DeviceNet.h"
#include "local/RALocalProxy.h"
#include "local/RALocalUtils.h"
#include "local/ToolOutput.h"
#include "platform/Clock.h"

namespace {

// Time limit of the target listing; kEmulatorStartMs bounds the emulator wait only when no
// callback can cancel it.
constexpr int32_t kTargetsTimeoutMs = 20000;
constexpr int64_t kEmulatorStartMs = 40000;

struct TAvd {
  std::string name, target;
};

// Output lines as the device helpers read them: up to LF, trimmed.
std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  for (const auto& line : text::Split(output, '\n')) lines.push_back(text::Trim(line));
  return lines;
}

// An AVD is complete once both a Name and a Target line have been seen. Lines are then skipped up
// to the next "---", so later fields of the same entry cannot overwrite it. For "Name: A1"
// followed by "Target: T1" the result holds {A1, T1}; the offsets 6 and 8 are the lengths of the
// two prefixes.
std::vector<TAvd> ParseAvdList(const std::string& output) {
  std::vector<TAvd> avds;
  TAvd current;
  bool skipping = false;
  for (const auto& line : OutputLines(output)) {
    if (skipping) {
      if (text::StartsWith(line, "---")) skipping = false;
      continue;
    }
    if (text::StartsWith(line, "Name: ")) current.name = text::Trim(line.substr(6));
    if (text::StartsWith(line, "Target: ")) current.target = text::Trim(line.substr(8));
    if (!current.name.empty() && !current.target.empty()) {
      avds.push_back(current);
      current = TAvd();
      skipping = true;
    }
  }
  return avds;
}

// The value after key on the first line that starts with it.
std::string ValueAfter(const std::vector<std::string>& lines, const std::string& key) {
  // An absent key and an empty value both give the empty string.
  for (const auto& line : lines)
    if (text::StartsWith(line, key)) return text::Trim(line.substr(key.size()));
  return std::string();
}

// A decimal integer, or fallback when text is none (or out of range).
int ToInt(const std::string& s, int fallback) {
  // Allowing at most nine digits keeps stoi within int range, since 999999999 is below 2^31. A
  // sign, a space or any other character gives fallback.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return fallback;
  return std::stoi(s);
}

// Gives up to 15 significant digits without trailing zeros, so 5.0 becomes "5" and 5.25 stays
// "5.25".
std::string FormatNumber(double value) { return text::Format("%.15g", value); }

// Only a missing or unstartable tool counts; a tool that ran and then failed does not.
bool ToolCouldNotRun(int32_t errNo) { return errNo == errcause::kFileMissing || errNo == errcause::kToolCannotStart; }

}  // namespace

void TLocalMethodsClient::NoteAdbServer(const str& AdbPath) {
  // Runs once per object: FAdbToStop gets the path only if no process from that path was running
  // at the first call.
  if (FAdbChecked) return;
  FAdbChecked = true;
  if (!IsProcessRunning(AdbPath, false)) FAdbToStop = AdbPath;
}

std::string TLocalMethodsClient::GetEmulatorName(const str& Serial) {
  const std::string prefix = "emulator-";
  size_t at = Serial.find(prefix);
  std::string name;
  // The digits after the prefix give a number, so "emulator-5554" asks for the name at 5554. A
  // non-numeric suffix gives 0, and an empty answer falls back to the serial.
  if (at != std::string::npos) name = local::QueryEmulatorAvdName(ToInt(Serial.substr(at + prefix.size()), 0));
  return name.empty() ? Serial : name;
}

nlohmann::json TLocalMethodsClient::GetDevices(const str& DeviceSDKPath, const str& EmulatorSDKPath, bool) {
  try {
    const std::string adb = FullLocalPath(DeviceSDKPath);
    std::vector<TAvd> avds;
    {
      // The guard lives only in this block, so its state is restored before adb runs.
      TFsRedirectionOff redirection;
      RunTool(FullLocalPath(EmulatorSDKPath), "list avd", "", true, true, 0, nullptr);
      // Without the android tool there are simply no AVDs to list.
      if (!ToolCouldNotRun(FLastErrNo)) avds = ParseAvdList(FLastError);
    }
    NoteAdbServer(adb);
    RunTool(adb, "devices", "", true, true, 0, nullptr);
    // Without adb the answer is null JSON, which differs from an empty array.
    if (ToolCouldNotRun(FLastErrNo)) return nlohmann::json();
    // RunTool leaves the tool's output in FLastError, which the parsing reads. Tabs become spaces
    // so that the serial ends at the first space.
    const std::string devices = text::ReplaceAll(FLastError, "\t", " ");

    json result = json::array();
    auto add = [&](std::initializer_list<std::string> values) {
      for (const auto& v : values) result.push_back(v);
    };
    for (const auto& line : OutputLines(devices)) {
      const bool online = text::EndsWith(line, " device");
      // Lines ending in " device" are online and lines ending in " offline" are listed as offline;
      // any other line is skipped.
      if (!online && !text::EndsWith(line, " offline")) continue;
      std::string serial = line.substr(0, line.find(' '));
      if (text::StartsWith(serial, "emulator-")) {
        std::string name = GetEmulatorName(serial), target;
        for (auto it = avds.begin(); it != avds.end(); ++it) {
          if (it->name != name) continue;
          target = it->target;
          // The matching AVD is erased so it is not listed a second time below as a stopped one.
          avds.erase(it);
          break;
        }
        // Each row holds ten strings: 0 for an emulator or 1 for a device, then name, target,
        // serial, a flag that is "false" only for stopped AVDs, online, height, width, density and
        // diagonal.
        add({"0", name, target, serial, "true", online ? "true" : "false", "0", "0", "1", "0"});
        continue;
      }
      // A device: its name and screen from build.prop and the window manager.
      bool ok = RunTool(adb, "-s \"" + serial + "\" shell cat system/build.prop", "", true, true, 0, nullptr);
      if (!ok) {
        // Covers a serial that contains spaces: for "AB 12 device" the first try uses "AB" and the
        // retry uses "AB 12", which then replaces the serial.
        std::string again = text::Trim(line.substr(0, line.find_last_of(' ')));
        if (again != serial &&
            RunTool(adb, "-s \"" + again + "\" shell cat system/build.prop", "", true, true, 0, nullptr)) {
          serial = again;
          ok = true;
        }
      }
      std::vector<std::string> props = ok ? OutputLines(FLastError) : std::vector<std::string>();
      std::string model = ValueAfter(props, "ro.product.model=");
      std::string maker = ValueAfter(props, "ro.product.manufacturer=");
      std::string densityText = ValueAfter(props, "ro.sf.lcd_density=");
      // An absent density stays 0, so the window manager is asked for it; a present but
      // non-numeric one becomes 1.
      int density = densityText.empty() ? 0 : ToInt(densityText, 1);
      std::string name = !model.empty() ? model : !maker.empty() ? maker : serial;

      int width = 0, height = 0;
      RunTool(adb, "-s \"" + serial + "\" shell dumpsys window", "", true, true, 0, nullptr);
      for (const auto& wl : OutputLines(FLastError)) {
        if (!text::StartsWith(wl, "init=")) continue;
        // init=WxH Ddpi ...
        std::string size = wl.substr(5, wl.find(' ') == std::string::npos ? std::string::npos : wl.find(' ') - 5);
        size_t x = size.find('x');
        if (x != std::string::npos) {
          width = ToInt(size.substr(0, x), 0);
          height = ToInt(size.substr(x + 1), 0);
        }
        if (density == 0) {
          std::vector<std::string> words = text::Split(wl, ' ');
          std::string dpi = words.size() > 1 ? words[1] : std::string();
          if (text::EndsWith(dpi, "dpi")) dpi.resize(dpi.size() - 3);
          density = ToInt(dpi, 1);
        }
        break;
      }
      // Density is at least 1 before the division. For 1920 by 1080 at 420 this gives
      // sqrt(4852800)/420, about 5.245.
      if (density <= 0) density = 1;
      double diagonal = std::sqrt(double(height) * height + double(width) * width) / density;
      add({"1", name, "", serial, "true", online ? "true" : "false", std::to_string(height), std::to_string(width),
           std::to_string(density), FormatNumber(diagonal)});
    }
    // AVDs that no running emulator matched are listed as stopped, with no serial.
    for (const auto& avd : avds) add({"0", avd.name, avd.target, "", "false", "false", "0", "0", "1", "0"});
    return result;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return nlohmann::json();
}

std::optional<std::vector<std::string>> TLocalMethodsClient::GetAndroidTargets(const str& SDKPath) {
  try {
    TFsRedirectionOff redirection;
    RunTool(FullLocalPath(SDKPath), "list targets -c", "", true, true, kTargetsTimeoutMs, nullptr);
    // Returns nullopt when the tool cannot run or throws, and an empty list when it ran but
    // printed no line starting with "android-".
    if (ToolCouldNotRun(FLastErrNo)) return std::nullopt;
    std::vector<std::string> targets;
    for (const auto& line : OutputLines(FLastError))
      if (text::StartsWith(line, "android-")) targets.push_back(line);
    return targets;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return std::nullopt;
}

std::string TLocalMethodsClient::GetAndroidLauncher(const str& SDKPath, const str& DeviceId, bool Debug) {
  try {
    std::string launcher = FullLocalPath(SDKPath);
    // The markers are kept as literal text: path P, device D and Debug give "P %androiddevice% D
    // %@debugmode% ".
    if (!DeviceId.empty()) launcher += " %androiddevice% " + DeviceId;
    if (Debug) launcher += " %@debugmode% ";
    return launcher;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return std::string();
}

bool TLocalMethodsClient::IsEmulatorRunning(const str& AdbPath, const str& AvdName) {
  RunTool(AdbPath, "devices", "", true, true, 0, nullptr);
  for (const auto& line : OutputLines(text::ReplaceAll(FLastError, "\t", " "))) {
    // Only the online state counts, so an emulator still listed as offline is not yet running.
    if (!text::EndsWith(line, " device")) continue;
    std::string serial = line.substr(0, line.find(' '));
    if (text::StartsWith(serial, "emulator-") && GetEmulatorName(serial) == AvdName) return true;
  }
  return false;
}

bool TLocalMethodsClient::StartAndroidEmulator(const str& DeviceSDKPath, const str& EmulatorSDKPath,
                                               const str& EmulatorName, RemoteCallbackRef ListenerCallback) {
  RemoteCallbackRef callback = std::move(ListenerCallback);  // released on every path
  try {
    const std::string adb = FullLocalPath(DeviceSDKPath);
    // Returns false when the emulator cannot be started; otherwise the loop below polls every 250
    // ms.
    if (!RunTool(FullLocalPath(EmulatorSDKPath), "@" + EmulatorName + " -gpu on", "", true, false, 0, nullptr))
      return false;
    const int64_t start = platform::MonotonicMs();
    for (;;) {
      if (IsEmulatorRunning(adb, EmulatorName)) {
        NotifyDone(callback);
        return true;
      }
      // With a callback, the wait ends only when the emulator is running or the callback reports a
      // cancel. Without one, it fails after kEmulatorStartMs, 40 seconds.
      if (callback) {
        if (QueryCancelled(callback)) return false;
      } else if (platform::MonotonicMs() - start >= kEmulatorStartMs) {
        SetError("Connection device timeout", errcause::kToolFailed);
        return false;
      }
      platform::SleepMs(250);
    }
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}
