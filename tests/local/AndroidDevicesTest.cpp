/*
 * Exercises the local client's Android support against scripted adb, android and emulator
 * executables written into a temporary directory, plus a loopback TCP server that answers like an
 * emulator console. The adb script logs each call's arguments to a file, so tests can check the
 * exact calls made, and answers by matching argument patterns in order. Devices and AVDs come back
 * as one flat JSON array of ten strings per entry. Run tests check the stages reported through the
 * recording callback, the debugger command file and the port forwarding.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/Text.h"
#include "local/RALocalProxy.h"
#include "local/RALocalUtils.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Tcp.h"
#include "tests/local/LocalTestUtil.h"

using localtest::RecordingCallback;
using nlohmann::json;
using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using Recipe = std::vector<std::string>;

// A recipe line that prints s exactly.
std::string Say(const std::string& s) { return "out " + testsupport::RecipeText(s); }

// What a stand-in does when its arguments match pattern; the first match counts.
struct Answer {
  // Matched against the tool's arguments; the tests use '*' as a wildcard.
  std::string pattern;
  // Recipe lines the tool runs when the pattern matches.
  Recipe lines;
};

// Each answer becomes a 'when <pattern>' block closed by 'end', kept in the given order.
Recipe Answers(const std::vector<Answer>& answers) {
  Recipe recipe;
  for (const auto& a : answers) {
    recipe.push_back("when " + a.pattern);
    recipe.insert(recipe.end(), a.lines.begin(), a.lines.end());
    recipe.push_back("end");
  }
  return recipe;
}

// Appends the platform's executable suffix so the scripted tool is named like the real one.
std::string ToolName(const std::string& name) { return name + testsupport::kExeSuffix; }

// An emulator console on loopback that names its AVD.
class FakeConsole {
 public:
  explicit FakeConsole(std::string avd) : avd_(std::move(avd)) {
    // Port 0 lets the system pick a free port, which Serial() later reports.
    EXPECT_TRUE(acceptor_.Listen("127.0.0.1", 0, nullptr));
    // The accept loop runs on its own thread until the destructor stops it. Each connection gets
    // the banner, then one line is read, and only 'avd name' is answered.
    thread_ = std::thread([this] {
      acceptor_.Run(
          [this](std::unique_ptr<platform::TcpChannel> channel) {
            try {
              std::string hello = "Android Console: type 'help' for a list of commands\r\nOK\r\n";
              channel->WriteAll(hello.data(), hello.size());
              std::string got;
              char buffer[256];
              while (got.find('\n') == std::string::npos) got.append(buffer, channel->ReadSome(buffer, sizeof buffer, 5000));
              // Trim drops the CR/LF so the command compares exactly.
              if (text::Trim(got) == "avd name") {
                std::string answer = avd_ + "\r\nOK\r\n";
                channel->WriteAll(answer.data(), answer.size());
              }
            } catch (const std::exception&) {
            }
          },
          false);
    });
  }
  // Stop must come before join, otherwise the thread stays inside Run and join blocks.
  ~FakeConsole() {
    acceptor_.Stop();
    thread_.join();
  }
  // The serial has the form 'emulator-<console port>', which is how the client finds this console
  // to ask for the AVD name.
  std::string Serial() const { return "emulator-" + std::to_string(acceptor_.LocalPort()); }

 private:
  std::string avd_;
  platform::TcpAcceptor acceptor_;
  std::thread thread_;
};

// Within a block the first Name is kept up to the dashes. The last block, with no Target and no
// closing dashes, does not appear in the lists below.
const char* kAvdList =
    "Available Android Virtual Devices:\n"
    "    Name: Nexus_5\n"
    "  Device: Nexus 5 (Google)\n"
    "    Path: /home/u/.android/avd/Nexus_5.avd\n"
    "  Target: Android 4.4.2 (API level 19)\n"
    " Tag/ABI: default/armeabi-v7a\n"
    "    Skin: 1080x1920\n"
    "---------\n"
    "    Name: Tablet\n"
    "  Target: Android 5.0 (API level 21)\n"
    "    Name: Ignored_Until_Dashes\n"
    "---------\n"
    "    Name: Broken_No_Target\n";

struct AndroidDevicesTest : ::testing::Test {
  testsupport::TempDir dir;
  // The adb script appends its arguments here, one call per line.
  std::string log = dir.Sub("adb.log");
  std::string android, adb;
  void SetUp() override {
    // The stand-in adb an earlier test stopped may still be exiting; a run
    // must not take it for one the user started.
    for (int i = 0; i < 500 && IsProcessRunning("adb", false); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The android script answers both 'list avd' and 'list targets -c', and every test uses it.
    android = testsupport::StandInTool(
        dir.Sub(ToolName("android")),
        Answers({{"list avd", {Say(kAvdList)}},
                 {"list targets -c", {Say("android-19\nandroid-21\nGoogle Inc.:Google APIs:19\n")}}}));
  }
  // A stand-in adb that logs its arguments and answers by patterns.
  void Adb(const std::vector<Answer>& answers) {
    // Logging comes first so that calls matching no pattern are recorded too, and the final 'exit
    // 0' lets unmatched calls succeed with no output.
    Recipe recipe = {"log-args " + log};
    for (const auto& line : Answers(answers)) recipe.push_back(line);
    recipe.push_back("exit 0");
    adb = testsupport::StandInTool(dir.Sub(ToolName("adb")), recipe);
  }
  std::vector<std::string> AdbCalls() { return Lines(ReadFile(log)); }
};

TEST_F(AndroidDevicesTest, NoDevicesListsTheAvds) {
  Adb({{"devices", {Say("List of devices attached\n\n")}}});
  TLocalMethodsClient client;
  // With no devices, only the two complete AVDs appear, each with an empty serial, two 'false'
  // flags and screen fields '0','0','1','0'.
  json list = client.GetDevices(adb, android, false);
  EXPECT_EQ(list, json({"0", "Nexus_5", "Android 4.4.2 (API level 19)", "", "false", "false", "0", "0", "1", "0",
                        "0", "Tablet", "Android 5.0 (API level 21)", "", "false", "false", "0", "0", "1", "0"}));
}

TEST_F(AndroidDevicesTest, RunningEmulatorDeviceAndOfflineDevice) {
  FakeConsole console("Nexus_5");
  Adb({{"devices", {Say("List of devices attached\n" + console.Serial() + "\tdevice\nHT123\tdevice\nZX9\toffline\n")}},
       {"*shell cat system/build.prop",
        {Say("ro.build.id=X\nro.product.model=Pixel 3\nro.product.manufacturer=Google\nro.sf.lcd_density=440\n")}},
       {"*shell dumpsys window", {Say("WINDOW MANAGER\n  init=1080x2160 420dpi cur=1080x2160\n")}}});
  {
    TLocalMethodsClient client;
    json list = client.GetDevices(adb, android, false);
    // sqrt(2160² + 1080²) / 440 ≈ 5.49, printed with 15 significant digits. The density comes from
    // ro.sf.lcd_density (440), not from the 420dpi in the dumpsys output.
    const std::string diagonal = text::Format("%.15g", std::sqrt(2160.0 * 2160 + 1080.0 * 1080) / 440);
    // The running emulator is matched to its AVD through the console, so the first AVD entry
    // carries its serial and no separate entry appears for it. Both physical devices get the same
    // script answers, but the offline one has 'false' in the sixth field.
    EXPECT_EQ(list, json({"0", "Nexus_5", "Android 4.4.2 (API level 19)", console.Serial(), "true", "true", "0", "0", "1", "0",
                          "1", "Pixel 3", "", "HT123", "true", "true", "2160", "1080", "440", diagonal,
                          "1", "Pixel 3", "", "ZX9", "true", "false", "2160", "1080", "440", diagonal,
                          "0", "Tablet", "Android 5.0 (API level 21)", "", "false", "false", "0", "0", "1", "0"}));
    // Call 0 is 'devices'. The emulator is named through its console, so the first property query
    // goes to HT123.
    EXPECT_EQ(AdbCalls()[1], "-s HT123 shell cat system/build.prop");
  }
  // No adb ran before this run's first device query, so the run stops the server it started.
  EXPECT_EQ(AdbCalls().back(), "kill-server");
}

TEST_F(AndroidDevicesTest, OddToolOutputNeverBreaksTheList) {
  // A 200000-byte line, bytes that are not UTF-8 and an out-of-range emulator port must still
  // yield well-formed entries.
  std::string noise(200000, 'n');
  Adb({{"devices", {Say("List of devices attached\n" + noise + "\n\xff\xfe weird device\nemulator-99999 device\n")}},
       {"*shell dumpsys window", {Say("init=axb zzdpi\n")}},
       {"*", {Say("garbage\n"), "exit 3"}}});
  TLocalMethodsClient client;
  json list = client.GetDevices(adb, android, false);
  ASSERT_TRUE(list.is_array());
  // Four entries: the noise line yields none, the two device lines come first, then the two AVDs,
  // even though every other query exits with 3.
  ASSERT_EQ(list.size(), 40u);
  EXPECT_EQ(list[1], "\xC3\xBF\xC3\xBE");  // the ANSI bytes decoded, serial used as name
  EXPECT_EQ(list[6], "0");                   // no screen size
  EXPECT_EQ(list[11], "emulator-99999");     // no console: the serial is the name
}

TEST_F(AndroidDevicesTest, TargetsLauncherAndMissingTools) {
  Adb({});
  TLocalMethodsClient client;
  // The add-on target line is left out; only the plain targets come back.
  EXPECT_EQ(client.GetAndroidTargets(android), (std::vector<std::string>{"android-19", "android-21"}));
  EXPECT_FALSE(client.GetAndroidTargets(dir.Sub("none")).has_value());
  EXPECT_EQ(client.LastErrNo(), 4);
  // A missing adb makes GetDevices return JSON null rather than an empty array.
  EXPECT_TRUE(client.GetDevices(dir.Sub("no-adb"), android, false).is_null());
  // With a serial and the flag set, the launcher adds the device and debug-mode placeholders; with
  // neither, it is the bare adb path.
  EXPECT_EQ(client.GetAndroidLauncher(adb, "emulator-5554", true), adb + " %androiddevice% emulator-5554 %@debugmode% ");
  EXPECT_EQ(client.GetAndroidLauncher(adb, "", false), adb);
}

TEST_F(AndroidDevicesTest, StartEmulatorWaitsUntilItsConsoleAnswers) {
  FakeConsole console("Tablet");
  Adb({{"devices", {Say("List of devices attached\n" + console.Serial() + "\tdevice\n")}}});
  std::string emulatorLog = dir.Sub("emulator.log");
  // This emulator script only logs its arguments; the loopback console answering 'Tablet' is what
  // ends the wait.
  std::string emulator = testsupport::StandInTool(dir.Sub(ToolName("emulator")), {"log-args " + emulatorLog});
  TLocalMethodsClient client;
  auto callback = std::make_shared<RecordingCallback>();
  EXPECT_TRUE(client.StartAndroidEmulator(adb, emulator, "Tablet", callback)) << client.LastError();
  EXPECT_EQ(ReadFile(emulatorLog), "@Tablet -gpu on\n");
  EXPECT_EQ(callback->calls.back(), json::array({3}));
  // No console reports 'Other', so the wait goes on until this callback answers "0" and cancels
  // it.
  auto cancel = std::make_shared<RecordingCallback>([](const json&) { return json("0"); });
  EXPECT_FALSE(client.StartAndroidEmulator(adb, emulator, "Other", cancel));
  EXPECT_EQ(client.LastError(), "Operation canceled by user");
}

struct AndroidRunTest : AndroidDevicesTest {
  std::string package = "com.example.app";
  std::string apkDir = dir.Sub("out/bin");
  std::string apk = testsupport::JoinPath(apkDir, "My App.apk");
  // Set by Run: pid is -1 and commandFile is empty when no debugger is set up.
  int32_t pid = 0;
  std::string commandFile;
  std::shared_ptr<RecordingCallback> callback = std::make_shared<RecordingCallback>();
  bool RunApp(TLocalMethodsClient& client, const std::string& launcher, const std::string& params) {
    return client.Run(apkDir, "My App.apk", params, "", json::array(), launcher, package, pid, commandFile, callback);
  }
  std::vector<json> Stages() {
    // Calls of [2] are dropped, so only the stage calls remain.
    std::vector<json> stages;
    for (const auto& c : callback->calls)
      if (c != json::array({2})) stages.push_back(c);
    return stages;
  }
  void WaitForCall(const std::string& needle) {
    // The launch can happen after Run returns, so this polls the log for up to 200 × 10 ms = 2 s.
    for (int i = 0; i < 200 && ReadFile(log).find(needle) == std::string::npos; ++i) platform::SleepMs(10);
  }
};

TEST_F(AndroidRunTest, InstallFailureIsReported) {
  // A 'Failure' line fails the run even though the script exits 0, and that line is quoted in the
  // error.
  Adb({{"*install*", {Say("Performing Push Install\nFailure [INSTALL_FAILED_OLDER_SDK]\n")}}});
  TLocalMethodsClient client;
  // '%androiddevice% HT123' in the launcher makes every adb call start with '-s HT123'.
  EXPECT_FALSE(RunApp(client, adb + " %androiddevice% HT123", ""));
  EXPECT_EQ(client.LastError(), "Unable to install " + apk + ".\r\nFailure [INSTALL_FAILED_OLDER_SDK]");
  EXPECT_EQ(AdbCalls(), (std::vector<std::string>{"-s HT123 install -r " + apk}));
  EXPECT_EQ(Stages(), (std::vector<json>{json::array({5, apk}), json::array({3})}));
}

TEST_F(AndroidRunTest, CleanInstallRetriesWhileThePackageManagerIsDownThenStarts) {
  std::string count = dir.Sub("count");
  // The count file makes the first install fail with the package manager message and the second
  // one succeed.
  Adb({{"install *",
        {"if-exists " + count, Say("Success\n"), "end",  // the second try
         "if-missing " + count, "touch " + count,
         Say("Error: Could not access the Package Manager.  Is the system running?\n"), "end"}}});
  TLocalMethodsClient client;
  // With the bare adb launcher, calls carry no '-s'. '-cleaninstall' uninstalls first and
  // '-autolaunch' starts the activity.
  EXPECT_TRUE(RunApp(client, adb, "-cleaninstall -autolaunch")) << client.LastError();
  WaitForCall("am start");
  // The failed install is repeated once. Stages 4, 5 and 6 carry the package, the file and the
  // package again, and [3] ends the list.
  EXPECT_EQ(AdbCalls(), (std::vector<std::string>{"uninstall " + package, "install " + apk,
                                                  "install " + apk,
                                                  "shell am start -n " + package +
                                                      "/com.valdoria.brightloom.BLXNativeActivity"}));
  EXPECT_EQ(Stages(), (std::vector<json>{json::array({4, package}), json::array({5, apk}),
                                         json::array({6, package}), json::array({3})}));
  EXPECT_EQ(pid, -1);
  EXPECT_EQ(commandFile, "");
}

TEST_F(AndroidRunTest, DebugLaunchStartsTheServerAndWritesTheDebuggerCommands) {
  // The command file is expected in out/debug, so both directories are created before the run.
  ASSERT_TRUE(platform::CreateDirs(dir.Sub("out/debug"), nullptr));
  ASSERT_TRUE(platform::CreateDirs(apkDir, nullptr));
  // The 'pwd' answer shows run-as works, so gdbserver is attached through run-as to pid 4321 taken
  // from the ps output.
  Adb({{"*-c pwd", {Say("/data/data/com.example.app\n")}},
       {"*ls -l lib/gdbserver", {Say("-rwxr-xr-x system   system     123 2015-01-01 00:00 gdbserver\n")}},
       {"*shell ps", {Say("USER     PID   PPID  VSIZE NAME\nroot      1     0     640 /init\n"
                          "u0_a55    4321  100   9000 com.example.app\n")}},
       {"*--attach tcp:*",
        {"pid " + dir.Sub("gdbserver.pid"), Say("Attached; pid = 4321\nListening on port\n"), "sleep 30000"}}});
  TLocalMethodsClient client;
  bool ran = RunApp(client, adb + " %androiddevice% HT123 %@debugmode% ", "-debugport=0");
  // The attach script sleeps, so its recorded process is killed as soon as Run returns, before any
  // assertion can end the test.
  localtest::KillRecorded(dir.Sub("gdbserver.pid"));
  ASSERT_TRUE(ran) << client.LastError();
  EXPECT_EQ(pid, 4321);
  EXPECT_EQ(commandFile, dir.Sub("out/debug/gdb.setup"));
  std::vector<std::string> setup = Lines(ReadFile(commandFile));
  ASSERT_EQ(setup.size(), 4u);
  EXPECT_EQ(setup[0], "set solib-search-path .");
  EXPECT_EQ(setup[1], "set breakpoint pending on");
  EXPECT_EQ(setup[2], "file libMy_App.so");
  // The text after 'target remote :' (15 characters) is the local port the debugger connects to.
  ASSERT_EQ(setup[3].rfind("target remote :", 0), 0u);
  const std::string localPort = setup[3].substr(15);

  std::vector<std::string> calls = AdbCalls();
  std::string attach, forward;
  for (const auto& c : calls) {
    if (c.find("--attach") != std::string::npos) attach = c;
    if (c.find("forward") != std::string::npos) forward = c;
  }
  // -debugport=0 asks for a free port.
  ASSERT_EQ(attach.rfind("-s HT123 shell run-as com.example.app lib/gdbserver --attach tcp:", 0), 0u) << attach;
  // Takes the digits between 'tcp:' and the next space of the attach call; the port chosen for 0
  // must be positive and differ from 64311.
  const std::string debugPort = attach.substr(attach.find("tcp:") + 4, attach.find(' ', attach.find("tcp:")) - attach.find("tcp:") - 4);
  EXPECT_NE(debugPort, "64311");
  EXPECT_GT(std::stoi(debugPort), 0);
  EXPECT_EQ(attach.substr(attach.rfind(' ') + 1), "4321");
  // The local port from gdb.setup is forwarded to the device port that gdbserver listens on.
  EXPECT_EQ(forward, "-s HT123 forward tcp:" + localPort + " tcp:" + debugPort);
  // The device's linker is pulled into the debug directory.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "-s HT123 pull /system/bin/linker " + dir.Sub("out/debug")), calls.end());
  // Stage 7 names the debug server being started.
  EXPECT_EQ(Stages(), (std::vector<json>{json::array({5, apk}), json::array({6, package}),
                                         json::array({7, "GDBServer"}), json::array({3})}));
}

TEST_F(AndroidRunTest, DebugServerRefusingItsSocketFails) {
  Adb({{"*-c pwd", {Say("/data/data/com.example.app\n")}},
       {"*shell ps", {Say("u0_a55    4321  100   9000 com.example.app\n")}},
       {"*--attach tcp:*", {Say("Can't open socket: Address already in use.\n")}}});
  TLocalMethodsClient client;
  // The attach call's output is appended to the error, along with the requested port 5039.
  EXPECT_FALSE(RunApp(client, adb + " %androiddevice% HT123 %@debugmode% ", "-debugport=5039"));
  EXPECT_EQ(client.LastError(), "Unable to start gdbserver on port '5039'\r\nCan't open socket: Address already in use.");
}

TEST_F(AndroidRunTest, WithoutRunAsTheApplicationStartsItsOwnDebugServer) {
  ASSERT_TRUE(platform::CreateDirs(dir.Sub("out/library/lib/armeabi-v7a"), nullptr));
  // run-as refuses, so the app is started with '--ei port 5039' to run its own gdbserver, which ps
  // then lists as a child of 4321.
  Adb({{"*-c pwd", {Say("run-as: Package 'com.example.app' is not debuggable\n")}},
       {"*shell ps", {Say("USER PID PPID VSIZE NAME\nu0_a55 4321 100 9000 com.example.app\n"
                          "u0_a55 4400 4321 900 /data/data/com.example.app/lib/gdbserver\n")}}});
  TLocalMethodsClient client;
  ASSERT_TRUE(RunApp(client, adb + " %androiddevice% emulator-5554 %@debugmode% ", "-debugport=5039"))
      << client.LastError();
  EXPECT_EQ(pid, 4321);
  // The command file goes to the native library directory created above instead of out/debug.
  EXPECT_EQ(commandFile, dir.Sub("out/library/lib/armeabi-v7a/gdb.setup"));
  WaitForCall("am start");
  std::vector<std::string> calls = AdbCalls();
  auto has = [&](const std::string& prefix) {
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("-s emulator-5554 shell am start --ei port 5039 -n com.example.app/"));
  EXPECT_FALSE(has("-s emulator-5554 shell run-as com.example.app lib/gdbserver"));
  EXPECT_TRUE(has("-s emulator-5554 forward tcp:"));
  for (const auto& c : calls) {
    if (c.find("forward") != std::string::npos) {
      // Here the forward targets a local socket in the app's data directory rather than a device
      // TCP port.
      EXPECT_NE(c.find(" localfilesystem:/data/data/com.example.app/debug-socket"), std::string::npos) << c;
    }
  }
}

}  // namespace
