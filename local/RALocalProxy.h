// TLocalMethodsClient: the server method set carried out on this machine, for
// the dummy profile. Android and UWP tools run as child processes through
// RunTool; the file methods act on the local disk; the Android device methods
// talk to adb, the android tool and the emulator.
//
// No operation lets an exception out: a failure is a false (or empty) result
// with FLastError / FLastErrNo set to an errcause (kFileMissing: program not
// found, kToolCannotStart: process not created, kToolFailed: tool failed or
// timed out, kRaised: any other error, kLocalDeleteFile / kLocalDeleteDir).
// Tools run one at a time: RunTool changes the current directory.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ErrorCauses.h"
#include "proxy/RAClientProxy.h"

// A child process could not be created.
class ENonAIRException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLocalMethodsClient : public TServerMethodsClient {
 public:
  TLocalMethodsClient();
  // Stops the adb server when this object's first GetDevices started it.
  ~TLocalMethodsClient() override;

  // --- Local file operations ---
  bool PutFile(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size, TStream* Stream,
               int32_t Flags) override;
  bool PutFileEx(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size, TStream* Stream,
                 int32_t Flags, RemoteCallbackRef ListenerCallback) override;
  bool CleanDir(const str& Dir, TStream* Stream) override;
  bool CleanDirEx(const str& Dir, TStream* Stream, RemoteCallbackRef ListenerCallback) override;
  bool FileExistsEx(const str& Dir, const str& Name, int32_t& TSDate, int32_t& TSTime, int64_t& Size,
                    int32_t Flags) override;

  // --- Android devices, emulators and launch ---
  bool Run(const str& Dir, const str& Name, const str& Params, const str& WorkDir, const json& EnvList,
           const str& Launcher, const str& UserName, int32_t& Pid, str& CommandFile,
           RemoteCallbackRef ListenerCallback) override;
  str GetLastError(int32_t& ErrorCode) override;
  json GetDevices(const str& DeviceSDKPath, const str& EmulatorSDKPath, bool Device) override;

  // --- Android packaging ---
  bool CreateAndroidPackageFile(const str& SDKPath, const str& SrcDir, const str& ClassDir, const str& ResDir,
                                const str& AssetDir, const str& Manifest, const str& BasePath, const str& OutPath,
                                bool Debug) override;
  bool JarSignApplication(const str& SDKPath, const str& Path, const str& Alias, const str& KeyStore,
                          const str& SigAlg, const str& DigestAlg, const str& StorePass, const str& KeyPass,
                          bool DecryptPass) override;
  bool ZipAlignApplication(const str& SDKPath, const str& Path, const str& OutPath, int32_t Size) override;
  bool StripDebug(const str& SDKPath, const str& Path, const str& OutPath) override;
  bool GenerateKeyPair(const str& SDKPath, const str& Alias, const str& KeyAlg, int32_t KeySize, const str& SigAlg,
                       const str& Dname, const str& KeyPass, int32_t ValidDays, const str& KeyStore,
                       const str& StorePass) override;

  // --- UWP packaging ---
  bool CreateUWPPackageFile(const str& ToolPath, const str& PackageFile, const str& MapFile) override;
  bool SignUWPPackage(const str& ToolPath, const str& PackageFile, const str& CertificateFile, const str& DigestAlg,
                      const str& Password) override;

  std::optional<std::vector<str>> GetAndroidTargets(const str& SDKPath) override;
  str GetAndroidLauncher(const str& SDKPath, const str& DeviceId, bool Debug) override;
  bool StartAndroidEmulator(const str& DeviceSDKPath, const str& EmulatorSDKPath, const str& EmulatorName,
                            RemoteCallbackRef ListenerCallback) override;

  // Runs one tool: "\"ToolPath\" Params" in WorkDir (the tool's own folder when
  // empty or missing). WaitForExit waits for its end and checks its exit code;
  // CollectOutput collects its output into FLastError while it runs (without
  // WaitForExit the first output ends the run). TimeoutMs (0: none) applies
  // when no Callback is given; a Callback is asked regularly whether to cancel.
  // ShownParams, when not empty, stands for Params in every error text (the
  // same command line with its passwords masked).
  bool RunTool(const str& ToolPath, const str& Params, const str& WorkDir, bool WaitForExit, bool CollectOutput,
               int32_t TimeoutMs, const RemoteCallbackRef& Callback, const str& ShownParams = str());

  // The output of the last collecting run, or the last error text.
  const str& LastError() const { return FLastError; }
  int32_t LastErrNo() const { return FLastErrNo; }

 protected:
  // Sends [kAskCancel]; any answer other than kGoOn means cancelled. False without a callback.
  bool QueryCancelled(const RemoteCallbackRef& Callback);
  void NotifyDone(const RemoteCallbackRef& Callback);                               // sends [kCompleted]
  void NotifyStage(const RemoteCallbackRef& Callback, int Stage, const str& Text);  // [stage, text]
  void SetError(const str& Text, int32_t ErrNo);
  // A callback's answer as its code (ReadCallbackAnswer); raises
  // std::runtime_error for an answer that is no code.
  static int AnswerValue(const json& Answer);

 private:
  bool RunCollecting(class TToolRun& run, bool WaitForExit, int32_t TimeoutMs, const RemoteCallbackRef& Callback);
  bool RunWaiting(class TToolRun& run, int32_t TimeoutMs, const RemoteCallbackRef& Callback);
  bool InstallPackage(struct TAndroidLaunch& L, bool Clean);
  bool LaunchPackage(TAndroidLaunch& L, const str& WorkDir, bool AutoLaunch);
  void FindDebugServer(TAndroidLaunch& L);
  bool StartDebugServer(TAndroidLaunch& L);
  bool WaitForApplication(TAndroidLaunch& L);
  bool AttachDebugServer(TAndroidLaunch& L);
  bool ForwardDebugPort(const TAndroidLaunch& L, int localPort);
  void PullSystemLibraries(const TAndroidLaunch& L, const str& Symbols);
  str GetEmulatorName(const str& Serial);
  bool IsEmulatorRunning(const str& AdbPath, const str& AvdName);
  bool CleanDirectory(const str& Dir, const std::vector<str>& Keep, const RemoteCallbackRef& Callback,
                      bool RemoveSelf, bool& Reporting);
  void NoteAdbServer(const str& AdbPath);

  str FLastError;
  int32_t FLastErrNo = 0;
  bool FCancelled = false;
  int32_t FDummySize = -1;
  int64_t FDummyDateTime = 0;  // local wall time at creation, ms since the Unix epoch (UTC)

  bool FAdbChecked = false;   // the first GetDevices noted whether adb already ran
  str FAdbToStop;             // adb to stop at the end, when this run started its server
};
