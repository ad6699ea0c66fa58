// TRAClient's build and query wrappers over a stand-in method set that
// records what it was asked and answers as told: the error numbers of false
// results, raised errors and malformed answers, the argument order of the
// Android wrappers, Run's remote paths, and the progress callback.
#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

#include "client/RAClientBase.h"
#include "client/RAProgressCallBack.h"
#include "platform/FileSystem.h"
#include "proxy/RAClientProxy.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;
using str = std::string;

// The virtual part of the method set, answering from its fields.
class TStandInMethods : public TServerMethodsClient {
 public:
  TStandInMethods() = default;

  // Answers.
  bool result = false;
  // When set, each call records its arguments and then throws, so a test sees both what was asked
  // and how the client handles a raised error.
  bool raise = false;
  // Returned unchanged by GetDevices, so a test can feed an empty, malformed or good answer.
  json devices;
  str errorText = "server says no";
  // Reported through GetLastError; the client folds it into its own error number, so 5 becomes
  // 0xA05 for jar signing.
  int32_t errorCode = 5;
  // What the last call received.
  std::vector<str> args;
  json envList;
  RemoteCallbackRef callback;
  int calls = 0;

  str GetLastError(int32_t& ErrorCode) override {
    ErrorCode = errorCode;
    return errorText;
  }
  // The Device flag is recorded as "true" or "false", so all arguments compare as one string
  // vector.
  json GetDevices(const str& DeviceSDKPath, const str& EmulatorSDKPath, bool Device) override {
    Record({DeviceSDKPath, EmulatorSDKPath, Device ? "true" : "false"});
    return devices;
  }
  bool JarSignApplication(const str& SDKPath, const str& Path, const str& Alias, const str& KeyStore, const str& SigAlg,
                          const str& DigestAlg, const str& StorePass, const str& KeyPass, bool DecryptPass) override {
    Record({SDKPath, Path, Alias, KeyStore, SigAlg, DigestAlg, StorePass, KeyPass, DecryptPass ? "true" : "false"});
    return result;
  }
  // A false result stands for failure and gives an empty optional; true gives two fixed targets.
  std::optional<std::vector<str>> GetAndroidTargets(const str& SDKPath) override {
    Record({SDKPath});
    if (!result) return std::nullopt;
    return std::vector<str>{"android-33", "android-34"};
  }
  // Keeps the callback the client built from its listener, so a test can invoke it as the server
  // would.
  bool StartAndroidEmulator(const str& DeviceSDKPath, const str& EmulatorSDKPath, const str& EmulatorName,
                            RemoteCallbackRef ListenerCallback) override {
    Record({DeviceSDKPath, EmulatorSDKPath, EmulatorName});
    callback = ListenerCallback;
    return result;
  }
  // Pid and CommandFile are set even when result is false. EnvList is stored as received, so a
  // test can check the form of the environment.
  bool Run(const str& Dir, const str& Name, const str& Params, const str& WorkDir, const json& EnvList,
           const str& Launcher, const str& UserName, int32_t& Pid, str& CommandFile,
           RemoteCallbackRef ListenerCallback) override {
    Record({Dir, Name, Params, WorkDir, Launcher, UserName});
    envList = EnvList;
    callback = ListenerCallback;
    Pid = 4242;
    CommandFile = "cmd.sh";
    return result;
  }

 private:
  // Throws only after counting and storing, so args holds the call's values even for a raised
  // error.
  void Record(std::vector<str> values) {
    ++calls;
    args = std::move(values);
    if (raise) throw std::runtime_error("Connection reset by peer");
  }
};

// A client whose session is the stand-in.
class TStandInClient : public TRAClient {
 public:
  TStandInClient() : TRAClient("standin", nullptr) {}
  TStandInMethods& Plug(bool debugWithPort = false) {
    auto methods = std::make_unique<TStandInMethods>();
    TStandInMethods& ref = *methods;
    FClientProxy = std::move(methods);
    FConnected = true;
    FDebugWithPort = debugWithPort;
    return ref;
  }
};

// Records every output's kind and text and counts completions; cancel is what IsCancelled answers.
class RecordingListener : public IProgressListener {
 public:
  std::vector<std::pair<int32_t, str>> output;
  int completed = 0;
  bool cancel = false;
  void OnOutput(int32_t Kind, const str& Text) override { output.emplace_back(Kind, Text); }
  void OnCompleted() override { ++completed; }
  bool IsCancelled() override { return cancel; }
};

// A client that never connected returns false or empty from every wrapper and clears the text,
// command file, handle and port it was given. It records no error, so the last error stays empty
// with number 0.
TEST(Wrappers, DisconnectedClientRecordsNothing) {
  TRAClient client("offline", nullptr);
  int32_t pid = 0, handle = 7, port = 7, id = 7;
  str text = "x", commandFile = "x";
  int64_t size = 0, entry = 0, caps = 0;
  TDateTime when = 0;
  EXPECT_FALSE(client.CodeSignApplication("a", "b", "c"));
  EXPECT_FALSE(client.CreateIPhoneArchiveFile("a", "b", "c", "d", btAdHoc));
  EXPECT_FALSE(client.CreateUniversalFile("a", "b", "c", true));
  EXPECT_FALSE(client.JarSignApplication("a", "b", "c", "d", "e", "f", "g", false, "h"));
  EXPECT_FALSE(client.GetDeveloperID("p", false, text));
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(client.GetXcodeSDKs().empty());
  EXPECT_TRUE(client.GetDevices(true).empty());
  EXPECT_TRUE(client.GetProvisionProfiles("d", btDebug).empty());
  EXPECT_TRUE(client.GetAndroidTargets("sdk").empty());
  EXPECT_TRUE(client.GetEnv().empty());
  EXPECT_TRUE(client.GetEnv("PATH").empty());
  EXPECT_TRUE(client.ListFiles("d", 0, true).empty());
  EXPECT_FALSE(client.FileExists("f", when, size));
  EXPECT_FALSE(client.Run("/w/app", "", "", nullptr, "", "", pid, commandFile, nullptr));
  EXPECT_TRUE(commandFile.empty());
  EXPECT_FALSE(client.Debug("u", false, handle, port, id));
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(port, 0);
  EXPECT_FALSE(client.GDBStart("l", 1, false, id, entry, caps));
  EXPECT_FALSE(client.GDBGetReply(1, text));
  EXPECT_EQ(client.GetLastError(), "");
  EXPECT_EQ(client.GetLastErrNo(), 0);
}

// A false result fetches the server's last error and places the operation code above its number. A
// raised error is stored as plain 9 with the exception's text, without an operation code for this
// wrapper.
TEST(Wrappers, AndroidToolFailuresCarryTheCodeButRaisedErrorsPlainNine) {
  TStandInClient client;
  TStandInMethods& server = client.Plug();
  EXPECT_FALSE(client.JarSignApplication("app.apk", "alias", "ks", "SHA1withRSA", "SHA1", "sp", "kp", true, "sdk"));
  // The SDK path goes first to the method set.
  EXPECT_EQ(server.args, (std::vector<str>{"sdk", "app.apk", "alias", "ks", "SHA1withRSA", "SHA1", "sp", "kp", "true"}));
  // 0xA05 is operation code 0xA shifted one byte above the server's 5.
  EXPECT_EQ(client.GetLastErrNo(), 0xA05);
  EXPECT_EQ(client.GetLastError(), "server says no");

  server.raise = true;
  EXPECT_FALSE(client.JarSignApplication("app.apk", "a", "k", "s", "d", "sp", "kp", false, "sdk"));
  EXPECT_EQ(client.GetLastErrNo(), 9);
  EXPECT_EQ(client.GetLastError(), "Connection reset by peer");

  server.raise = false;
  server.result = true;
  server.errorCode = 77;
  EXPECT_TRUE(client.JarSignApplication("app.apk", "a", "k", "s", "d", "sp", "kp", false, "sdk"));
  EXPECT_EQ(client.GetLastErrNo(), 9);  // success leaves the last error alone
}

// An empty device list counts as failure and brings the server's error under operation code 0xD. A
// malformed list and a raised error both give 0xD09, and the malformed one carries the reader's
// text.
TEST(Wrappers, DeviceListFailures) {
  TStandInClient client;
  TStandInMethods& server = client.Plug();

  server.devices = json::array();  // empty: the server's error with code 13
  EXPECT_TRUE(client.GetDevices(true).empty());
  // The one-flag overload sends empty SDK paths; the two-path overload below sends Device as
  // false.
  EXPECT_EQ(server.args, (std::vector<str>{"", "", "true"}));
  EXPECT_EQ(client.GetLastErrNo(), 0xD05);

  server.devices = json::array({"1", "n", "t", "id", "true"});  // malformed: raised
  EXPECT_TRUE(client.GetDevices("devsdk", "emusdk").empty());
  EXPECT_EQ(server.args, (std::vector<str>{"devsdk", "emusdk", "false"}));
  EXPECT_EQ(client.GetLastErrNo(), 0xD09);
  EXPECT_NE(client.GetLastError().find("Malformed device list"), str::npos);

  server.raise = true;
  EXPECT_TRUE(client.GetDevices(false).empty());
  EXPECT_EQ(client.GetLastErrNo(), 0xD09);

  server.raise = false;
  server.errorCode = 0;
  // A well-formed ten-field answer with kind "2" reads as one dtSimulator.
  server.devices = json::array({"2", "iPhone 15", "17.0", "SIM-1", "true", "true", "2556", "1179", "460", "6.1"});
  TRADeviceInfoArray devices = client.GetDevices(false);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].Kind, dtSimulator);
}

// A failed target query gives 0xE05. StartAndroidEmulator takes the emulator name, emulator SDK
// and device SDK, but the method set receives them in reverse order; its failure numbers use 0xF.
TEST(Wrappers, AndroidTargetsAndEmulator) {
  TStandInClient client;
  TStandInMethods& server = client.Plug();
  EXPECT_TRUE(client.GetAndroidTargets("sdk").empty());
  EXPECT_EQ(client.GetLastErrNo(), 0xE05);
  server.result = true;
  EXPECT_EQ(client.GetAndroidTargets("sdk"), (std::vector<str>{"android-33", "android-34"}));

  server.result = false;
  auto listener = std::make_shared<RecordingListener>();
  EXPECT_FALSE(client.StartAndroidEmulator("Pixel_7", "emusdk", "devsdk", listener));
  EXPECT_EQ(server.args, (std::vector<str>{"devsdk", "emusdk", "Pixel_7"}));
  EXPECT_EQ(client.GetLastErrNo(), 0xF05);
  // The callback wraps the listener, so kind 3 from the server calls OnCompleted once.
  ASSERT_NE(server.callback, nullptr);
  server.callback->Execute(json::array({3}));
  EXPECT_EQ(listener->completed, 1);

  EXPECT_FALSE(client.StartAndroidEmulator("Pixel_7", "emusdk", "devsdk", nullptr));
  EXPECT_EQ(server.callback, nullptr);  // no listener, no callback
  server.raise = true;
  EXPECT_FALSE(client.StartAndroidEmulator("Pixel_7", "emusdk", "devsdk", nullptr));
  EXPECT_EQ(client.GetLastErrNo(), 0xF09);
}

// The leading "/" is dropped and the rest is sent as a backslash directory with a trailing
// backslash plus the file name. Parameters and working directory lose surrounding spaces and tabs,
// and the environment vector becomes a JSON array.
TEST(Wrappers, RunMapsThePathAndTrimsItsTexts) {
  TStandInClient client;
  TStandInMethods& server = client.Plug();
  server.result = true;
  int32_t pid = 0;
  str commandFile = "stale";
  std::vector<str> env{"A=1", "B=two words"};
  ASSERT_TRUE(client.Run("/work/app.bin", "  -v x  ", "\tout ", &env, "launch", "me", pid, commandFile, nullptr));
  // On Windows "/work" is at the root of the current drive, which the remote side names as a folder.
  const str cwd = platform::GetCurrentDir();
  // The current drive letter is lowercased, so for a current directory of "C:\src" the expected
  // remote directory is "c__drive\work\".
  const str remoteDir =
      testsupport::kOnWindows ? str(1, static_cast<char>(std::tolower(cwd[0]))) + "__drive\\work\\" : "work\\";
  EXPECT_EQ(server.args, (std::vector<str>{remoteDir, "app.bin", "-v x", "out", "launch", "me"}));
  EXPECT_EQ(server.envList, json::array({"A=1", "B=two words"}));
  EXPECT_EQ(pid, 4242);
  EXPECT_EQ(commandFile, "cmd.sh");
  EXPECT_EQ(server.callback, nullptr);

  std::vector<str> none;
  // With the overload taking a directory and a name, the joined path "C:\bin\tool" is sent as the
  // name with an empty directory. An empty environment vector is sent as null rather than as an
  // empty array.
  ASSERT_TRUE(client.Run("C:\\bin", "tool", "", "", &none, "", "", pid, commandFile, nullptr));
  EXPECT_EQ(server.args[0], "");
  EXPECT_EQ(server.args[1], "C:\\bin\\tool");
  EXPECT_TRUE(server.envList.is_null());
  // With no name, the directory text is sent unchanged as the name, forward slash included.
  ASSERT_TRUE(client.Run("scratch/dir", "", "", "", nullptr, "", "", pid, commandFile, nullptr));
  EXPECT_EQ(server.args[1], "scratch/dir");

  // A failed Run reports the server's number bare, and a given listener reaches the method set as
  // a callback.
  server.result = false;
  server.errorCode = 8;
  auto listener = std::make_shared<RecordingListener>();
  EXPECT_FALSE(client.Run("/work/app.bin", "", "", nullptr, "", "", pid, commandFile, listener));
  EXPECT_EQ(client.GetLastErrNo(), 8);  // no operation code
  EXPECT_NE(server.callback, nullptr);
}

// With the port flag off, Debug fails before any remote call and zeroes the handle and port.
TEST(Wrappers, DebugWithoutPortMakesNoCall) {
  TStandInClient client;
  client.Plug(false);
  int32_t handle = 5, port = 5, id = 5;
  EXPECT_FALSE(client.Debug("me", false, handle, port, id));
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(port, 0);
  EXPECT_EQ(client.GetLastErrNo(), 0);  // a call would have reached the unbound method and recorded 9
}

// args is what the server sends; answer is the JSON text Execute must return; completed and
// outputs are the expected listener call counts.
struct ProgressCase {
  json args;
  bool cancel;
  const char* answer;
  int completed;
  int outputs;
};

class ProgressCallBack : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressCallBack, AnswersAndReports) {
  const ProgressCase& c = GetParam();
  auto listener = std::make_shared<RecordingListener>();
  listener->cancel = c.cancel;
  TProgressListenerCallBack callback(listener);
  EXPECT_EQ(callback.Execute(c.args), json(c.answer));
  EXPECT_EQ(listener->completed, c.completed);
  EXPECT_EQ(static_cast<int>(listener->output.size()), c.outputs);
}

// Kind "2" asks whether to cancel and gets "2" only from a cancelled listener, "1" otherwise. Kind
// 3 calls OnCompleted and answers "1" even when cancelled. Other kinds, such as 4 and 7, go to
// OnOutput with or without a text. The kind may come as a string or a number.
INSTANTIATE_TEST_SUITE_P(Kinds, ProgressCallBack,
                         ::testing::Values(ProgressCase{json::array({"2"}), true, "2", 0, 0},
                                           ProgressCase{json::array({2}), false, "1", 0, 0},
                                           ProgressCase{json::array({"3"}), true, "1", 1, 0},
                                           ProgressCase{json::array({"4", "compiling"}), true, "1", 0, 1},
                                           ProgressCase{json::array({"7"}), false, "1", 0, 1}));

// Output passes its kind as a number, together with its text. Null, an empty array, a kind that is
// not a number, or an object each throw std::invalid_argument.
TEST(ProgressCallBackOutput, PassesKindAndTextAndRefusesArgumentsWithoutKind) {
  auto listener = std::make_shared<RecordingListener>();
  TProgressListenerCallBack callback(listener);
  callback.Execute(json::array({"5", "warning: x"}));
  ASSERT_EQ(listener->output.size(), 1u);
  EXPECT_EQ(listener->output[0], (std::pair<int32_t, str>{5, "warning: x"}));
  for (const json& bad : {json(), json::array(), json::array({"four", "x"}), json::object()})
    EXPECT_THROW(callback.Execute(bad), std::invalid_argument) << bad.dump();
}

}  // namespace
