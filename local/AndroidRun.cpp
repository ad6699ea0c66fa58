// Run: installs an Android package through adb and starts it, optionally
// under the native debugger (gdbserver on the device, a forwarded local port
// and a "gdb.setup" command file for the debugger).
#include "common/Text.h"
#include "local/DeviceNet.h"
#include "local/RALocalProxy.h"
#include "local/RALocalUtils.h"
#include "local/ToolCommands.h"
#include "platform/AnsiCodePage.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

// Stage numbers for NotifyStage, in run order: 4 only with -cleaninstall, 5 and 6 always, 7 only
// when the debugger server is attached through run-as.
constexpr int kStageUninstall = 4, kStageInstall = 5, kStageStart = 6, kStageDebugServer = 7;
// DebugPortOf falls back to this port when "-debugport=" is missing, empty, longer than five
// characters, not all digits, or above 65535.
constexpr int kDefaultDebugPort = 64311;
// The pause between two process-list polls in WaitForApplication.
constexpr int64_t kPollSleepMs = 20;
// The surrounding blanks are part of the marker. ParseLauncher cuts the launcher text here before
// it looks for the device marker, so this marker must come last. Example: "adb %androiddevice%
// emulator-5554 %@debugmode% " is cut to "adb %androiddevice% emulator-5554", which then gives the
// device id "emulator-5554" and the adb path "adb".
const char* const kDebugMode = " %@debugmode% ";
const char* const kAndroidDevice = " %androiddevice% ";
// adb prints this while the device's package manager is not yet up. InstallPackage looks for it in
// the output that RunTool leaves in FLastError, and reruns the command while it appears.
const char* const kPackageManagerDown = "Error: Could not access the Package Manager.  Is the system running?";
// This is appended to the package name to form the "-n package/activity" component for "am start",
// so every package is started through this same activity class.
const char* const kActivity = "/com.valdoria.brightloom.BLXNativeActivity";

constexpr char kSep = platform::kPathSeparator;

// The port after "-debugport=": 64311 when missing or not a number, a free
// local port when 0.
int DebugPortOf(const std::string& params) {
  // Only the first "-debugport=" counts. The value ends at the next blank: "-debugport=5039 -x"
  // gives "5039".
  const std::string key = "-debugport=";
  size_t at = params.find(key);
  if (at == std::string::npos) return kDefaultDebugPort;
  std::string value = params.substr(at + key.size());
  value = value.substr(0, value.find(' '));
  // The length limit keeps std::stoi within int range. A five-digit value such as "70000" passes
  // this check and is then refused by the range test below.
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
    return kDefaultDebugPort;
  int port = std::stoi(value);
  if (port > 65535) return kDefaultDebugPort;
  // The value 0 asks for any free local port; GetFreePort itself returns 0 when it fails.
  return port == 0 ? local::GetFreePort() : port;
}

// Tabs become blanks and the empty words left by runs of blanks are dropped. "u0_a12  1234\t567 x"
// gives ["u0_a12", "1234", "567", "x"]. WaitForApplication reads column 1 as the process ID and
// column 2 as the parent ID.
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
  for (const auto& word : text::Split(text::ReplaceAll(line, "\t", " "), ' '))
    if (!word.empty()) columns.push_back(word);
  return columns;
}

// Callers treat the empty result, returned when no line contains the needle, as "not found".
std::string FirstLineWith(const std::string& output, const std::string& needle) {
  for (const auto& line : text::Split(output, '\n'))
    if (line.find(needle) != std::string::npos) return text::Trim(line);
  return std::string();
}

// The folder of the debug symbols: "debug" beside the package's folder, else
// the library folder there; created when missing.
std::string SymbolsFolder(const std::string& packageFile) {
  // The parent is two directory levels above the package file, so the symbols folder sits beside
  // the folder that holds the package.
  const std::string parent = LocalDirectoryPart(LocalDirectoryPart(packageFile));
  std::string symbols = parent + kSep + "debug";
  if (!platform::DirExists(MakeExtendedPath(symbols)))
    symbols = parent + kSep + "library" + kSep + "lib" + kSep + "armeabi-v7a";
  std::string error;
  // Whichever candidate is chosen is created when missing. A failure throws, and Run turns it into
  // its error.
  if (!platform::DirExists(MakeExtendedPath(symbols)) && !platform::CreateDirs(MakeExtendedPath(symbols), &error))
    throw std::runtime_error(error);
  return symbols;
}

// Writes "gdb.setup" for the debugger into the symbols folder; returns its path.
std::string WriteDebuggerCommands(const std::string& symbols, const std::string& packageFile, int localPort) {
  std::string name = LocalNamePart(packageFile);
  // Only the last extension is removed and blanks become underscores: "My App.apk" gives
  // "libMy_App.so", and "a.b.apk" gives "liba.b.so".
  if (size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  // The line ending follows the platform separator: LF where it is '/', CRLF otherwise. The last
  // command gets no line ending.
  const char* eol = kSep == '/' ? "\n" : "\r\n";
  // Pending breakpoints let breakpoints in the not-yet-loaded library be kept. The "target" line
  // connects to the local port that ForwardDebugPort sends on to the device.
  std::string commands = std::string("set solib-search-path .") + eol + "set breakpoint pending on" + eol + "file lib" +
                         text::ReplaceAll(name, " ", "_") + ".so" + eol + "target remote :" + std::to_string(localPort);
  const std::string path = symbols + kSep + "gdb.setup";
  std::string error;
  auto file = platform::TFileStream::Open(MakeExtendedPath(path), platform::OpenMode::Create, &error);
  if (!file) throw std::runtime_error(error);
  // The text is converted from UTF-8 to the ANSI code page before writing. A short write throws
  // with the stream's last error.
  std::string bytes = platform::Utf8ToAnsi(commands);
  if (file->Write(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
    throw std::runtime_error(file->LastError());
  return path;
}

}  // namespace

// What one Run works with.
struct TAndroidLaunch {
  // selector is "-s <quoted id>" or empty; when empty, every adb command goes to adb's default
  // device. dataDir and serverPath are filled only by FindDebugServer.
  std::string adb, selector, deviceId, packageFile, package, dataDir, serverPath;
  // runAs is decided by FindDebugServer. emulator is set when the device id contains "emulator-",
  // and it switches the timeout, the attach form and the forward target.
  bool debug = false, runAs = false, emulator = false;
  int debugPort = 0;
  // This bounds each adb run and the wait for the application: 60 s, or 240 s for an emulator.
  int32_t timeoutMs = 60000;
  // This stays -1 until WaitForApplication finds the application in the process list. Run hands it
  // back as Pid even when a later step fails.
  int32_t pid = -1;
  // The path of gdb.setup; it stays empty unless StartDebugServer got all the way to the end.
  std::string commandFile;
  RemoteCallbackRef callback;
};

namespace {

// The launcher text: the adb path, then optionally " %androiddevice% " and
// the device id, then optionally " %@debugmode% ".
void ParseLauncher(const std::string& launcherText, const std::string& params, TAndroidLaunch* L) {
  std::string launcher = launcherText;
  // Debug mode is switched on only by the marker in the launcher text; the port is read only in
  // that case.
  if (size_t at = launcher.find(kDebugMode); at != std::string::npos) {
    L->debug = true;
    launcher.resize(at);
    L->debugPort = DebugPortOf(params);
  }
  if (size_t at = launcher.find(kAndroidDevice); at != std::string::npos) {
    L->deviceId = launcher.substr(at + std::string(kAndroidDevice).size());
    L->selector = "-s " + local::Quoted(L->deviceId);
    launcher.resize(at);
    L->emulator = L->deviceId.find("emulator-") != std::string::npos;
    // An emulator gets four times the time limit of a device.
    L->timeoutMs = L->emulator ? 240000 : 60000;
  }
  // What is left once the markers are cut off is the adb path.
  L->adb = FullLocalPath(launcher);
}

}  // namespace

bool TLocalMethodsClient::Run(const str& Dir, const str& Name, const str& Params, const str& WorkDir,
                              const json& /*EnvList*/, const str& Launcher, const str& UserName, int32_t& Pid,
                              str& CommandFile, RemoteCallbackRef ListenerCallback) {
  TAndroidLaunch L;
  // Every output is reset here so that a failure at any point reports no stale Pid or command
  // file. FCancelled is cleared because the later steps read it.
  L.callback = std::move(ListenerCallback);  // released on every path
  CommandFile.clear();
  Pid = -1;
  FCancelled = false;
  bool result = false;
  try {
    L.packageFile = JoinLocalPath(Dir, Name);
    L.package = UserName;
    ParseLauncher(Launcher, Params, &L);
    // Launching runs only after a successful install. Both flags are plain substring searches
    // anywhere in Params.
    result = InstallPackage(L, Params.find("-cleaninstall") != std::string::npos) &&
             LaunchPackage(L, WorkDir, Params.find("-autolaunch") != std::string::npos);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    result = false;
  }
  // Pid and CommandFile are set even on failure, so a process ID that was already found still
  // reaches the caller.
  Pid = L.pid;
  CommandFile = L.commandFile;
  try {
    // A cancelled run sends no completion notice. A failing notice also turns the result false.
    if (!FCancelled) NotifyDone(L.callback);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    result = false;
  }
  return result;
}

bool TLocalMethodsClient::InstallPackage(TAndroidLaunch& L, bool Clean) {
  // Runs adb again while the package manager is not up; false when a run fails.
  auto untilPackageManagerAnswers = [&](const std::string& params) {
    for (;;) {
      if (!RunTool(L.adb, params, "", true, true, L.timeoutMs, L.callback)) return false;
      if (FLastError.find(kPackageManagerDown) == std::string::npos) return true;
    }
  };
  if (Clean) {
    NotifyStage(L.callback, kStageUninstall, L.package);
    if (!untilPackageManagerAnswers(L.selector + " uninstall " + L.package)) return false;
  }
  NotifyStage(L.callback, kStageInstall, L.packageFile);
  // After an uninstall, a plain install is enough. Otherwise "-r" reinstalls over the existing
  // package.
  if (!untilPackageManagerAnswers(L.selector + (Clean ? " install " : " install -r ") + local::Quoted(L.packageFile)))
    return false;
  // adb can report an install failure in its output while RunTool still succeeds. The first
  // "Failure [" line is then quoted in the error.
  if (FLastError.find("Failure [") == std::string::npos) return true;
  SetError(text::Format("Unable to install %s.\r\n%s", L.packageFile.c_str(),
                        FirstLineWith(FLastError, "Failure [").c_str()),
           errcause::kToolFailed);
  return false;
}

bool TLocalMethodsClient::LaunchPackage(TAndroidLaunch& L, const str& WorkDir, bool AutoLaunch) {
  // With no working folder given, adb runs in the package file's folder.
  const std::string workDir = WorkDir.empty() ? LocalDirectoryPart(L.packageFile) : WorkDir;
  NotifyStage(L.callback, kStageStart, L.package);
  std::string start = L.selector + " shell am start";
  if (L.debug) {
    // With -autolaunch the run-as probe is skipped, so runAs stays false. The port then goes to
    // the application as the "port" extra, and WaitForApplication waits for a gdbserver line in
    // the process list instead.
    if (!AutoLaunch) FindDebugServer(L);
    if (!L.runAs) start += " --ei port " + std::to_string(L.debugPort);
  }
  // Cancellation is checked only here, after the run-as probes, before the activity is started.
  if (FCancelled) return false;
  start += " -n " + L.package + kActivity;
  // "am start" runs without waiting and without captured output.
  if (!RunTool(L.adb, start, workDir, false, false, 0, nullptr)) return false;
  return !L.debug || StartDebugServer(L);
}

void TLocalMethodsClient::FindDebugServer(TAndroidLaunch& L) {
  // Each command runs as the application through "run-as", so its working folder is the
  // application's data folder.
  auto runAs = [&](const std::string& command, bool wait) {
    return RunTool(L.adb, L.selector + " shell run-as " + L.package + " " + command, "", wait, true, L.timeoutMs,
                   L.callback);
  };
  // The application's data folder, and whether run-as works for it.
  if (runAs("/system/bin/sh -c pwd", true)) {
    L.dataDir = text::Trim(FLastError);
    L.runAs = !text::StartsWith(L.dataDir, "run-as: ");
    // The run-as refusal message is not a folder, so the default data path is used instead.
    if (!L.runAs) L.dataDir = "/data/data/" + L.package;  // the refusal is no folder
  } else {
    L.dataDir = "/data/data/" + L.package;
    L.runAs = true;
  }
  // Without run-as, no server path is needed: the application's own gdbserver is awaited instead.
  if (!L.runAs) return;
  L.serverPath = "lib/gdbserver";
  runAs("ls -l lib/gdbserver", true);
  std::string listing = FirstLineWith(FLastError, "gdbserver");
  // In an "ls -l" line, characters 0 to 9 are the mode string. A '-' at index 9 followed by a
  // blank means others may not execute the file, as in "-rwxr-x--- ...". A shorter line or any
  // other character keeps lib/gdbserver.
  if (listing.size() <= 10 || listing[9] != '-' || listing[10] != ' ') return;
  // Not executable for others: run a copy from the cache folder.
  auto cachedCopyThere = [&]() {
    runAs("ls cache/gdbserver", true);
    return text::Trim(FLastError) == "cache/gdbserver";
  };
  // An existing cached copy is reused. A copy that still cannot be found afterwards turns run-as
  // off.
  if (!cachedCopyThere()) {
    runAs("mkdir cache", false);
    runAs("cp lib/gdbserver cache/", false);
    runAs("chmod 755 cache/gdbserver", false);
    if (!cachedCopyThere()) L.runAs = false;
  }
  // serverPath is read only by AttachDebugServer, which runs only while runAs is still true.
  L.serverPath = "cache/gdbserver";
}

bool TLocalMethodsClient::StartDebugServer(TAndroidLaunch& L) {
  // The process ID is needed by --attach, so the application must be running before the server is
  // attached, the port forwarded and gdb.setup written.
  if (!WaitForApplication(L)) return false;
  if (L.runAs && !AttachDebugServer(L)) return false;
  const int localPort = local::GetFreePort();
  if (!ForwardDebugPort(L, localPort)) return false;
  const std::string symbols = SymbolsFolder(L.packageFile);
  PullSystemLibraries(L, symbols);
  L.commandFile = WriteDebuggerCommands(symbols, L.packageFile, localPort);
  return true;
}

// Polls the device's process list until the application runs (and, without
// run-as, its debugger server); notes the application's process ID.
bool TLocalMethodsClient::WaitForApplication(TAndroidLaunch& L) {
  // The deadline applies only without a listener callback. With a callback, only cancellation ends
  // the wait.
  const int64_t deadline = platform::MonotonicMs() + L.timeoutMs;
  int serverParent = -1;
  bool serverSeen = false;
  for (;;) {
    if (RunTool(L.adb, L.selector + " shell ps", "", true, true, L.timeoutMs, L.callback)) {
      for (const auto& line : text::Split(FLastError, '\n')) {
        std::vector<std::string> columns = Columns(line);
        // Only the first matching line sets the process ID. Column 1 must be all digits and
        // shorter than ten characters, so std::stoi stays in range.
        if (L.pid < 0 && line.find(" " + L.package) != std::string::npos && columns.size() > 1) {
          const std::string& pid = columns[1];
          if (!pid.empty() && pid.size() < 10 && pid.find_first_not_of("0123456789") == std::string::npos)
            L.pid = std::stoi(pid);
        }
        if (!L.runAs && line.find(L.package) != std::string::npos &&
            line.find("/gdbserver") != std::string::npos && columns.size() > 2) {
          // A gdbserver line whose parent ID is "1" counts as not seen and clears serverParent.
          // Any other parent is remembered for the cancellation message.
          serverParent = columns[2] == "1" ? -1 : std::atoi(columns[2].c_str());
          serverSeen = columns[2] != "1";
        }
      }
    }
    if (L.pid >= 0 && (L.runAs || serverSeen)) return true;
    if (L.callback) {
      if (FCancelled || QueryCancelled(L.callback)) {
        // On cancellation, a known application ID that is not the server's parent is reported as
        // the port being in use. Otherwise only the error number is set.
        if (L.pid >= 0 && L.pid != serverParent)
          SetError(text::Format("Unable to start gdbserver on port '%d'. Port is already in use", L.debugPort),
                   errcause::kToolFailed);
        else
          FLastErrNo = errcause::kToolFailed;
        return false;
      }
    } else if (platform::MonotonicMs() >= deadline) {
      SetError("Connection device timeout", errcause::kToolFailed);
      return false;
    }
    platform::SleepMs(kPollSleepMs);
  }
}

// Starts the debugger server in the application's name (run-as).
bool TLocalMethodsClient::AttachDebugServer(TAndroidLaunch& L) {
  NotifyStage(L.callback, kStageDebugServer, "GDBServer");
  // On an emulator the server listens on a socket named debug-socket in the data folder;
  // ForwardDebugPort targets the same socket. On a device it listens on the port, for example "
  // --attach tcp:5039 1234".
  std::string attach = L.emulator ? " +debug-socket --attach " + std::to_string(L.pid)
                                  : " --attach tcp:" + std::to_string(L.debugPort) + " " + std::to_string(L.pid);
  // The run is not waited for and its result is ignored. Only a "Can't open socket:" line in the
  // captured output counts as failure.
  RunTool(L.adb, L.selector + " shell run-as " + L.package + " " + L.serverPath + attach, "", false, true, 0,
          L.callback);
  std::string refused = FirstLineWith(FLastError, "Can't open socket:");
  if (refused.empty()) return true;
  SetError(text::Format("Unable to start gdbserver on port '%d'\r\n%s", L.debugPort, refused.c_str()),
           errcause::kToolFailed);
  return false;
}

// Forwards the local port to the debugger server on the device.
bool TLocalMethodsClient::ForwardDebugPort(const TAndroidLaunch& L, int localPort) {
  std::string forward = L.selector + " forward tcp:" + std::to_string(localPort);
  // For local port 50000 and debug port 5039 on a device, this gives "-s <id> forward tcp:50000
  // tcp:5039".
  forward += L.emulator ? " localfilesystem:" + L.dataDir + "/debug-socket" : " tcp:" + std::to_string(L.debugPort);
  return RunTool(L.adb, forward, "", true, false, 0, nullptr);
}

// Copies the device's loader and C library into the symbols folder.
void TLocalMethodsClient::PullSystemLibraries(const TAndroidLaunch& L, const str& Symbols) {
  // Failed pulls are ignored. The copies sit beside gdb.setup in the symbols folder.
  for (const char* remote : {"/system/bin/app_process", "/system/bin/linker", "/system/lib/libc.so"})
    RunTool(L.adb, L.selector + " pull " + remote + " " + local::Quoted(Symbols), "", true, false, 0, nullptr);
}
