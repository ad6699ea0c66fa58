// TRAClient's process, device and query operations against tdserver's
// methods on 127.0.0.1 (the server end runs in this process). Host tools are
// small stand-in scripts on a PATH of the test's own.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "client/RAClientBase.h"
#include "platform/FileSystem.h"
#include "server/BuildMethods.h"
#include "server/ConnectionMethods.h"
#include "server/DeviceMethods.h"
#include "server/PathListMethods.h"
#include "server/RunMethods.h"
#include "server/SessionState.h"
#include "tests/proxy/LoopbackFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::WriteFile;

// Sets an environment variable for the test's duration.
class ScopedEnv {
 public:
  // Remembers whether the variable was set and its old value before overwriting it, so the
  // destructor can put the environment back; the last argument 1 makes setenv replace an existing
  // value.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Restores the old value, or removes the variable when there was none, so later tests see the
  // environment they started with. name_ keeps the caller's pointer, so the name must outlive this
  // object; the string literals used here do.
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Records every output callback as a (kind, text) pair in arrival order and counts completions.
// IsCancelled reports a flag the test may set between calls.
class Progress : public IProgressListener {
 public:
  std::vector<std::pair<int32_t, std::string>> output;
  int completed = 0;
  bool cancel = false;
  void OnOutput(int32_t Kind, const std::string& Text) override { output.emplace_back(Kind, Text); }
  void OnCompleted() override { ++completed; }
  bool IsCancelled() override { return cancel; }
  // Filters the recorded lines to one kind and keeps their order: after (6,"a"), (4,"b"), (4,"c"),
  // Of(4) gives {"b","c"}.
  std::vector<std::string> Of(int32_t kind) const {
    std::vector<std::string> texts;
    for (const auto& [k, text] : output)
      if (k == kind) texts.push_back(text);
    return texts;
  }
};

class ClientServer : public ::testing::Test {
 protected:
  // Before each test, builds a method table with the session state and the five groups of methods,
  // serves it on loopback and connects a Linux64 client. ScratchDir is where the server resolves
  // the relative folders the tests pass: "app" becomes scratch.Sub("app"), as the pwd output of
  // the first test shows.
  void SetUp() override {
    // Tool writes its scripts into this folder, and ToolPath puts it first on PATH.
    mkdir(bin.Sub("bin").c_str(), 0755);
    auto settings = std::make_shared<srv::TServerSettings>();
    settings->ScratchDir = scratch.path();
    settings->Platforms = {"Linux64"};
    srv::InstallSessionState(table, settings);
    srv::RegisterConnectionMethods(table);
    srv::RegisterBuildMethods(table);
    srv::RegisterDeviceMethods(table);
    srv::RegisterRunMethods(table);
    srv::RegisterPathListMethods(table);
    server = std::make_unique<testsupport::LoopbackServer>(table);
    client = std::make_unique<TRAClient>("build", nullptr);
    client->SetHostName("127.0.0.1");
    client->SetPort(server->Port());
    client->SetPlatform("Linux64");
    // An assertion in SetUp stops the test when the connection fails and prints the client's
    // error.
    ASSERT_TRUE(client->Connect(nullptr)) << client->GetLastError();
  }
  // Drops the client before the server and table it talks to are destroyed.
  void TearDown() override { client.reset(); }

  // Writes a shell script with its #! line and makes it executable with mode 0755, so the server
  // can start it.
  void Script(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
  }
  // A host tool on the test's PATH.
  void Tool(const std::string& name, const std::string& body) { Script(bin.Sub("bin/" + name), body); }
  // The system folders stay on PATH after bin, so the scripts can still use cat, printf and the
  // like.
  std::string ToolPath() const { return bin.Sub("bin") + ":/usr/bin:/bin"; }

  testsupport::TempDir scratch;
  testsupport::TempDir bin;
  MethodTable table;
  std::unique_ptr<testsupport::LoopbackServer> server;
  std::unique_ptr<TRAClient> client;
};

TEST_F(ClientServer, RunReportsOutputEnvironmentAndCompletion) {
  mkdir(scratch.Sub("app").c_str(), 0755);
  // Writes a line to stdout, a line to stderr, and a line joining FOO, the first argument and the
  // working directory, so the test can check how all three reach the program.
  Script(scratch.Sub("app/run.sh"), "echo out1\necho err1 >&2\necho \"$FOO|$1|$(pwd)\"\nexit 0");
  auto progress = std::make_shared<Progress>();
  std::vector<std::string> env = {"FOO=bar baz"};
  int32_t pid = 0;
  // Starts non-empty to show that Run clears it.
  std::string commandFile = "x";
  // The argument string splits into the single argument "one arg"; the spaces around it are
  // dropped.
  ASSERT_TRUE(client->Run("app", "run.sh", "  \"one arg\"  ", "", &env, "", "", pid, commandFile, progress))
      << client->GetLastError();
  EXPECT_GT(pid, 0);
  EXPECT_EQ(commandFile, "");
  ASSERT_FALSE(progress->output.empty());
  // Before any program output, the first callback is kind 6 with the program's path written with a
  // backslash.
  EXPECT_EQ(progress->output.front(), (std::pair<int32_t, std::string>{6, "app\\run.sh"}));
  // Kind 4 holds the stdout lines in order. The third line shows that FOO keeps its inner space,
  // that $1 is "one arg", and that the program runs in its own folder under scratch.
  EXPECT_EQ(progress->Of(4), (std::vector<std::string>{"out1", "bar baz|one arg|" + scratch.Sub("app")}));
  EXPECT_EQ(progress->Of(5), (std::vector<std::string>{"err1"}));
  EXPECT_EQ(progress->completed, 1);
}

TEST_F(ClientServer, RunFailuresAndCancel) {
  mkdir(scratch.Sub("app").c_str(), 0755);
  Script(scratch.Sub("app/fail.sh"), "exit 3");
  Script(scratch.Sub("app/slow.sh"), "exec sleep 30");
  int32_t pid = 0;
  std::string commandFile;
  auto progress = std::make_shared<Progress>();
  // The script exits with 3, so Run fails. The message names the program and its exit code, and
  // OnCompleted is still called exactly once.
  EXPECT_FALSE(client->Run("app", "fail.sh", "", "", nullptr, "", "", pid, commandFile, progress));
  EXPECT_EQ(client->GetLastErrNo(), 8);
  EXPECT_EQ(client->GetLastError(), "app\\fail.sh ended with exit code 3");
  EXPECT_EQ(progress->completed, 1);

  // The flag is set before the call, so the listener asks to cancel at once. The 30-second sleep
  // must then end in well under 10 seconds.
  progress->cancel = true;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->Run("app", "slow.sh", "", "", nullptr, "", "", pid, commandFile, progress));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(client->GetLastError(), "Operation canceled by user");
  // Signal 0 only tests whether the process exists, so a non-zero result shows that pid no longer
  // names a running process.
  EXPECT_NE(kill(pid, 0), 0);  // the program was ended

  // A folder that climbs out of scratch is refused, and so is a missing file, each with its own
  // error number. An environment entry without '=' gets the same number as the path refusal.
  EXPECT_FALSE(client->Run("..\\..", "bin\\sh", "", "", nullptr, "", "", pid, commandFile, nullptr));
  EXPECT_EQ(client->GetLastErrNo(), 9);
  EXPECT_FALSE(client->Run("app", "missing.sh", "", "", nullptr, "", "", pid, commandFile, nullptr));
  EXPECT_EQ(client->GetLastErrNo(), 4);
  std::vector<std::string> badEnv = {"NOEQUALS"};
  EXPECT_FALSE(client->Run("app", "fail.sh", "", "", &badEnv, "", "", pid, commandFile, nullptr));
  EXPECT_EQ(client->GetLastErrNo(), 9);
}

// A listener that fails on the program's first output line.
class FailingProgress : public Progress {
 public:
  // Throws on the first kind-4 line, the script's "first".
  void OnOutput(int32_t Kind, const std::string&) override {
    if (Kind == 4) throw std::runtime_error("listener failed");
  }
};

TEST_F(ClientServer, RunEndsTheProgramWhenTheListenerFails) {
  mkdir(scratch.Sub("app").c_str(), 0755);
  // The script writes its own pid before printing. exec keeps that pid for the sleep, so it is the
  // process that must be ended.
  Script(scratch.Sub("app/long.sh"), "echo $$ > pid\necho first\nexec sleep 30");
  int32_t pid = 0;
  std::string commandFile;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->Run("app", "long.sh", "", "", nullptr, "", "", pid, commandFile,
                           std::make_shared<FailingProgress>()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(client->GetLastErrNo(), 9);
  // The listener's exception text has to reach the client's error message.
  EXPECT_NE(client->GetLastError().find("listener failed"), std::string::npos) << client->GetLastError();
  int programPid = std::atoi(testsupport::ReadFile(scratch.Sub("app/pid")).c_str());
  ASSERT_GT(programPid, 0);
  EXPECT_NE(kill(programPid, 0), 0);  // ended, not left running
}

TEST_F(ClientServer, RunWithoutListenerStartsAndReturns) {
  mkdir(scratch.Sub("app").c_str(), 0755);
  Script(scratch.Sub("app/mark.sh"), "echo done > marker");
  int32_t pid = 0;
  std::string commandFile;
  ASSERT_TRUE(client->Run("app", "mark.sh", "", "", nullptr, "", "", pid, commandFile, nullptr)) << client->GetLastError();
  EXPECT_GT(pid, 0);
  // Without a listener, Run returns once the program has started. The script may still be running,
  // so the loop polls for the marker for up to 100 × 50 ms = 5 s.
  for (int i = 0; i < 100 && access(scratch.Sub("app/marker").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(testsupport::ReadFile(scratch.Sub("app/marker")), "done\n");
}

TEST_F(ClientServer, XcodeSDKsFromTheHostOrAClearFailure) {
  ScopedEnv path("PATH", ToolPath());
  EXPECT_TRUE(client->GetXcodeSDKs().empty());
  EXPECT_EQ(client->GetLastErrNo(), 0x207);
  EXPECT_EQ(client->GetLastError(), "This build host has no xcodebuild tool");

  // Xcode without SDKs answers only its versions: a failure for the client.
  Tool("xcodebuild", "if [ \"$1\" = -version ]; then printf 'Xcode 15.1\\nBuild version 15C65\\n'; exit 0; fi\necho '[]'");
  EXPECT_TRUE(client->GetXcodeSDKs().empty());
  EXPECT_EQ(client->GetLastErrNo(), 0x208);
  EXPECT_EQ(client->GetLastError(), "This build host has no SDKs for the Apple platforms");

  // Gives one iphoneos SDK. The client combines it with the version lines, taking "15.1" from
  // "Xcode 15.1" and "15C65" from "Build version 15C65".
  Tool("xcodebuild",
       "if [ \"$1\" = -version ]; then printf 'Xcode 15.1\\nBuild version 15C65\\n'; exit 0; fi\n"
       "echo '[{\"canonicalName\":\"iphoneos17.2\",\"displayName\":\"iOS 17.2\",\"platform\":\"iphoneos\","
       "\"sdkPath\":\"/X/iPhoneOS.sdk\",\"sdkVersion\":\"17.2\",\"productVersion\":\"17.2\","
       "\"productBuildVersion\":\"21C52\"}]'");
  TRAXcodeSDKInfoArray sdks = client->GetXcodeSDKs();
  ASSERT_EQ(sdks.size(), 1u) << client->GetLastError();
  EXPECT_EQ(sdks[0].Platform, piPhoneOS);
  EXPECT_EQ(sdks[0].Path, "/X/iPhoneOS.sdk");
  EXPECT_EQ(sdks[0].XcodeVersion, "15.1");
  EXPECT_EQ(sdks[0].XcodeBuildVersion, "15C65");
}

TEST_F(ClientServer, DevicesAndProvisioningProfiles) {
  ScopedEnv path("PATH", ToolPath());
  EXPECT_TRUE(client->GetDevices(true).empty());
  EXPECT_EQ(client->GetLastErrNo(), 0xD07);

  // GetDevices(false) takes its list from this JSON. The runtime key "...iOS-17-2" becomes Target
  // "iOS 17.2", and the state "Booted" makes Online true.
  Tool("xcrun", "echo '{\"devices\":{\"com.apple.CoreSimulator.SimRuntime.iOS-17-2\":"
                "[{\"name\":\"iPhone 15\",\"udid\":\"SIM-1\",\"state\":\"Booted\"}]}}'");
  TRADeviceInfoArray simulators = client->GetDevices(false);
  ASSERT_EQ(simulators.size(), 1u) << client->GetLastError();
  EXPECT_EQ(simulators[0].Kind, dtSimulator);
  EXPECT_EQ(simulators[0].Target, "iOS 17.2");
  EXPECT_TRUE(simulators[0].Online);

  // HOME is an empty temporary folder, so there is no profile folder yet and the first request
  // fails.
  testsupport::TempDir home;
  ScopedEnv homeEnv("HOME", home.path());
  EXPECT_TRUE(client->GetProvisionProfiles("", btDebug).empty());
  EXPECT_EQ(client->GetLastErrNo(), 0x1205);
  std::string dir = home.Sub("Library/MobileDevice/Provisioning Profiles");
  std::string error;
  ASSERT_TRUE(platform::CreateDirs(dir, &error)) << error;
  WriteFile(dir + "/a.mobileprovision",
            "<plist><dict><key>Name</key><string>Dev</string><key>UUID</key><string>U-1</string>"
            "<key>TeamIdentifier</key><array><string>TEAM1</string></array>"
            "<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict></dict></plist>");
  // Prints the file named by its fourth argument, so the server reads the profile's plist text
  // back unchanged.
  Tool("security", "cat \"$4\"");
  TRAProvisionProfileInfoArray profiles = client->GetProvisionProfiles("", btDebug);
  ASSERT_EQ(profiles.size(), 1u) << client->GetLastError();
  EXPECT_EQ(profiles[0].Name, "Dev");
  EXPECT_EQ(profiles[0].TeamID, "TEAM1");
  EXPECT_EQ(profiles[0].Path, dir + "/a.mobileprovision");
  // The same profile does not suit btAppStore, so this request fails with a different error
  // number.
  EXPECT_TRUE(client->GetProvisionProfiles("", btAppStore).empty());
  EXPECT_EQ(client->GetLastErrNo(), 0x1208);
}

TEST_F(ClientServer, DeveloperIdAndDebugging) {
  std::string id;
  // The team ID is taken from the parentheses at the end of the identity. A name without them
  // fails and leaves id empty.
  ASSERT_TRUE(client->GetDeveloperID("Apple Distribution: Tester Ltd (TEAM9)", true, id)) << client->GetLastError();
  EXPECT_EQ(id, "TEAM9");
  EXPECT_FALSE(client->GetDeveloperID("Tester", true, id));
  EXPECT_EQ(client->GetLastErrNo(), 0x509);
  EXPECT_TRUE(id.empty());

  // All three values start non-zero; Debug still reports failure.
  int32_t handle = 1, port = 1, debugId = 1;
  EXPECT_FALSE(client->Debug("me", false, handle, port, debugId));  // the server debugs without a port
  int64_t entry = 0, caps = 0;
  EXPECT_FALSE(client->GDBStart("launcher", 1, false, debugId, entry, caps));
  EXPECT_EQ(client->GetLastErrNo(), 9);
  EXPECT_EQ(client->GetLastError(), "Debugging is not supported by this server");
  EXPECT_EQ(client->GetIOSLauncher("iphone", false), "");
}

// Each ';'-separated entry is expanded on its own. Relative entries go under scratch with
// backslashes turned into slashes, "~" uses HOME, and empty entries stay, so ";;" survives.
// "stale" shows that the output is overwritten.
TEST_F(ClientServer, ExpandAllPathsExpandsEachEntry) {
  ScopedEnv home("HOME", "/home/tester");
  std::string expanded = "stale";
  ASSERT_TRUE(client->ExpandAllPaths("lib;;~/sdk;include\\sys", expanded)) << client->GetLastError();
  EXPECT_EQ(expanded, scratch.Sub("lib") + ";;/home/tester/sdk;" + scratch.Sub("include/sys"));
  ASSERT_TRUE(client->ExpandAllPaths("", expanded));
  EXPECT_EQ(expanded, "");
  // A single entry that climbs out fails the whole call and leaves the output empty.
  EXPECT_FALSE(client->ExpandAllPaths("ok;..\\..\\..\\escape", expanded));
  EXPECT_EQ(expanded, "");
}

}  // namespace
