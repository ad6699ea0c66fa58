// TServerMethodsClient: the typed proxy of the server's method set. Each
// method is one remote call: prepared once per proxy, then executed with a
// parameter row per call. TLocalMethodsClient derives from it and overrides
// the virtual methods to run the same calls on the local machine.
//
// Ownership: streams passed in stay the caller's; streams and JSON values
// returned become the caller's. A returned stream may still read from the
// server and must be consumed before the same method is called again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Stream.h"
#include "transport/RemoteCallback.h"

class RemoteConnection;
class RemoteCommand;

class TServerMethodsClient {
 public:
  using json = nlohmann::json;
  using str = std::string;

  // Throws when connection is null.
  explicit TServerMethodsClient(RemoteConnection* connection, bool instanceOwner = true);
  virtual ~TServerMethodsClient();
  TServerMethodsClient(const TServerMethodsClient&) = delete;
  TServerMethodsClient& operator=(const TServerMethodsClient&) = delete;

  // --- The catalogue, in slot order of the server's method table. ---
  virtual bool PutFile(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size,
                       TStream* Stream, int32_t Flags);
  virtual bool PutFileEx(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size,
                         TStream* Stream, int32_t Flags, RemoteCallbackRef ListenerCallback);
  bool PutRemoteFile(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size, const str& Path);
  bool PutRemoteFileEx(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size,
                       const str& Path, RemoteCallbackRef ListenerCallback);
  // Size is sent and overwritten with the size the server reports.
  std::unique_ptr<TStream> GetFile(const str& Path, int32_t TSDate, int32_t TSTime, int64_t& Size,
                                   bool NeedTranslation);
  json ListFiles(const str& Dir, int32_t Attr, bool IncludesTimeStamp);
  json ListFilesEx(const str& Dir, int32_t Attr, const json& FilterList);
  bool RemoveFile(const str& Path);
  bool RemoveFileEx(const str& Path, RemoteCallbackRef ListenerCallback);
  bool RemoveFiles(const str& Dir, bool IncludeSubDir, const json& FilterList);
  bool RemoveFilesEx(const str& Dir, bool IncludeSubDir, const json& FilterList, RemoteCallbackRef ListenerCallback);
  virtual bool CleanDir(const str& Dir, TStream* Stream);
  virtual bool CleanDirEx(const str& Dir, TStream* Stream, RemoteCallbackRef ListenerCallback);
  // Path is sent and overwritten with the server's form of it.
  bool FileExists(str& Path, int32_t& TSDate, int32_t& TSTime, int64_t& Size, int32_t& Attr, bool& NeedTranslation);
  virtual bool FileExistsEx(const str& Dir, const str& Name, int32_t& TSDate, int32_t& TSTime, int64_t& Size,
                            int32_t Flags);
  json GetSymLinkInfo(const str& Path);
  bool GetSymLinkTargetPath(const str& Path, str& TargetPath);
  bool CreateSymLink(const str& Path, const str& LinkPath);
  bool VerifyPlatform(const str& APlatform, str& ServerPlatform, int32_t& ServerMajorVersion,
                      int32_t& ServerMinorVersion, str& ScratchDir);
  bool DirExists(const str& Directory);
  bool ExpandPath(const str& Path, str& NewPath);
  bool ExpandAllPaths(const str& Paths, str& NewPaths);
  virtual bool Run(const str& Dir, const str& Name, const str& Params, const str& WorkDir, const json& EnvList,
                   const str& Launcher, const str& UserName, int32_t& Pid, str& CommandFile,
                   RemoteCallbackRef ListenerCallback);
  bool Debug(const str& UserName, bool Proc32, int32_t SocketId, int32_t ClientId, int32_t& Port, int32_t& Id);
  bool GetDebugWithPort();
  str GetEnv(const str& Name);
  json GetEnvEx();
  bool SetEnvEx(const str& Name, const str& Value);
  void SetName(const str& Name);
  bool SetSDKPath(const str& SDKPath);
  void SetAddress(const str& Address, RemoteCallbackRef AuthenticationCallback);
  void SetSupportSymLink(bool SupportSymLink);
  virtual str GetLastError(int32_t& ErrorCode);
  bool ClearResources();  // sent as "SLAdmin.ClearResources"
  json GetXcodeSDKs();
  // The remote call sends only Device; the SDK paths serve the local variant.
  virtual json GetDevices(const str& DeviceSDKPath, const str& EmulatorSDKPath, bool Device);
  json GetProvisionProfiles(const str& DeviceId, int32_t Kind);
  bool CodeSignApplication(const str& Path, const str& Identity, const str& Entitlement);
  bool CreateDebugSymbolBundle(const str& Path, const str& DebugSymbolPath);
  bool CreateIPhoneArchiveFile(const str& Path, const str& ArchivePath, const str& Identity, const str& ProfilePath,
                               int32_t Kind);
  bool CreateProductArchiveFile(const str& Path, const str& InstallPath, const str& ArchivePath, const str& Identity);
  bool InstallIPhoneArchiveFile(const str& Path, const str& DeviceId);
  bool GetDeveloperID(const str& ProfilePathOrCertificate, bool IsCertificate, str& DeveloperID);
  bool CreateUniversalFile(const str& SourcePath1, const str& SourcePath2, const str& UniversalPath, bool KeepSource);
  bool GDBStart(const str& LauncherPath, int32_t PrepCommandId, bool LLDBKernel, int32_t& Id, int64_t& EntryPoint,
                int64_t& Capabilities);
  bool GDBStop(int32_t Id);
  bool GDBInterrupt(int32_t Id, int32_t Pid);
  bool GDBLog(int32_t Id, const str& Value, bool IncludeCRLF);
  bool GDBTerminate(int32_t Id, int32_t Pid);
  bool GDBSendRequest(int32_t Id, const str& Request);
  bool GDBGetReply(int32_t Id, str& Reply);
  str GDBGetLastError(int32_t Id, bool ReadError, int32_t& ErrorCode);
  str GetIOSLauncher(const str& DeviceFamily, bool Debug);

  // --- Calls sent ahead of their use. ---
  // Each goes on a command of its own, so several can be on the way while
  // the caller works; the answer is read when the call is taken (or before
  // any other request). A call dropped untaken has its answer read and lost.
  class TPendingCall;
  struct SpareCommands;  // prepared commands of calls sent ahead, for reuse
  std::unique_ptr<TPendingCall> SendGetFile(const str& Path, int32_t TSDate, int32_t TSTime, int64_t Size,
                                            bool NeedTranslation);
  // As GetFile; the stream keeps the call's command until it is destroyed.
  std::unique_ptr<TStream> TakeGetFile(std::unique_ptr<TPendingCall> Call, int64_t& Size);
  std::unique_ptr<TPendingCall> SendListFilesEx(const str& Dir, int32_t Attr, const json& FilterList);
  json TakeListFilesEx(std::unique_ptr<TPendingCall> Call);
  std::unique_ptr<TPendingCall> SendFileExistsEx(const str& Dir, const str& Name, int32_t Flags);
  bool TakeFileExistsEx(std::unique_ptr<TPendingCall> Call, int32_t& TSDate, int32_t& TSTime, int64_t& Size);
  // Calls sent ahead wait in the buffer until this (or until an answer is
  // needed), so that several leave together.
  void FlushSentAhead();
  // Prepares the commands of these methods (catalogue ids) together, in one
  // round trip with the first of them that is called. Nothing is done when
  // the connection sends one request at a time.
  void PrepareTogether(std::initializer_list<size_t> ids);
  // Calls sent together: each leaves without waiting for the one before;
  // ReceiveSent reads their answers (serving their callbacks), oldest
  // first, and raises the first error. Nothing may be sent after a call
  // whose callbacks are still to come (the server reads their answers
  // next). When the connection sends one request at a time each is an
  // ordinary call.
  void SendSetName(const str& Name);
  void SendSetAddress(const str& Address, RemoteCallbackRef AuthenticationCallback);
  void SendSetSDKPath(const str& SDKPath);
  void SendSetSupportSymLink(bool SupportSymLink);
  void SendGetDebugWithPort();
  void ReceiveSent();
  // ClearResources whose answer nobody waits for: it is read with the next
  // request's (errors dropped), or not at all when the session closes first.
  void SendClearResources();
  // GetDebugWithPort's result once received.
  bool DebugWithPortAnswer();
  // Calls sent ahead need prepared commands of their own. Prepare: have
  // `count` free ones, the missing ones prepared together, ahead (they leave
  // with the next flush and are ready once their answers are read in turn,
  // at once with wait; a refused one is dropped then). SpareFor: true when
  // one is free for the next call; else prepares up to `count` and tells
  // whether one is free now.
  void PrepareGetFiles(size_t count, bool wait) { PrepareSpares(GetFileId(), count, wait); }
  void PrepareListings(size_t count, bool wait) { PrepareSpares(ListFilesExId(), count, wait); }
  bool SpareForGetFile(size_t count, bool wait) { return SpareFor(GetFileId(), count, wait); }
  bool SpareForListing(size_t count, bool wait) { return SpareFor(ListFilesExId(), count, wait); }
  bool SpareForExistsProbe(size_t count, bool wait) { return SpareFor(FileExistsExId(), count, wait); }

  // --- Local-only methods: the remote proxy sends nothing for them. ---
  virtual bool CreateAndroidPackageFile(const str& SDKPath, const str& SrcDir, const str& ClassDir, const str& ResDir,
                                        const str& AssetDir, const str& Manifest, const str& BasePath,
                                        const str& OutPath, bool Debug);
  virtual bool JarSignApplication(const str& SDKPath, const str& Path, const str& Alias, const str& KeyStore,
                                  const str& SigAlg, const str& DigestAlg, const str& StorePass, const str& KeyPass,
                                  bool DecryptPass);
  virtual bool ZipAlignApplication(const str& SDKPath, const str& Path, const str& OutPath, int32_t Size);
  virtual bool StripDebug(const str& SDKPath, const str& Path, const str& OutPath);
  virtual bool GenerateKeyPair(const str& SDKPath, const str& Alias, const str& KeyAlg, int32_t KeySize,
                               const str& SigAlg, const str& Dname, const str& KeyPass, int32_t ValidDays,
                               const str& KeyStore, const str& StorePass);
  virtual bool CreateUWPPackageFile(const str& ToolPath, const str& PackageFile, const str& MapFile);
  virtual bool SignUWPPackage(const str& ToolPath, const str& PackageFile, const str& CertificateFile,
                              const str& DigestAlg, const str& Password);
  // No list (nullopt) on the remote proxy.
  virtual std::optional<std::vector<str>> GetAndroidTargets(const str& SDKPath);
  virtual str GetAndroidLauncher(const str& SDKPath, const str& DeviceId, bool Debug);
  virtual bool StartAndroidEmulator(const str& DeviceSDKPath, const str& EmulatorSDKPath, const str& EmulatorName,
                                    RemoteCallbackRef ListenerCallback);

 protected:
  // For implementations that run without a connection (the local methods client).
  TServerMethodsClient();  // defined where Slots is complete

 private:
  // A command of the method, not prepared yet.
  std::unique_ptr<RemoteCommand> NewCommand(size_t id);
  // The method's command, made and prepared on its first use.
  RemoteCommand& Command(size_t id);
  // Sets the in-values (arguments in catalogue order), executes, reads the
  // out-values back; returns the command for the result.
  template <class... A>
  RemoteCommand& Call(size_t id, A&&... args);
  // Call, then the method's result (its last parameter) as a Boolean, a text
  // or a JSON value.
  template <class... A>
  bool CallForBool(size_t id, A&&... args);
  template <class... A>
  str CallForText(size_t id, A&&... args);
  template <class... A>
  json CallForJson(size_t id, A&&... args);
  // A prepared command of the method for a call sent ahead: a spare one
  // when there is one.
  std::unique_ptr<TPendingCall> NewPendingCall(size_t id);
  template <class... A>
  void SendCall(size_t id, A&&... args);

  void PrepareSpares(size_t id, size_t count, bool wait);
  size_t ReadySpares(size_t id);
  bool SpareFor(size_t id, size_t count, bool wait);
  static size_t GetFileId();
  static size_t ListFilesExId();
  static size_t FileExistsExId();

  RemoteConnection* connection_ = nullptr;
  bool instanceOwner_ = true;
  // Implementation state (the prepared command per method) lives in the .cpp.
  struct Slots;
  std::unique_ptr<Slots> slots_;
};

// A call sent ahead: its command, given back to the spares (for the next
// call) once its answer is read. Dropping it untaken reads the answer.
class TServerMethodsClient::TPendingCall {
 public:
  TPendingCall(std::shared_ptr<SpareCommands> spares, size_t id, std::unique_ptr<RemoteCommand> command);
  ~TPendingCall();
  TPendingCall(const TPendingCall&) = delete;
  TPendingCall& operator=(const TPendingCall&) = delete;
  RemoteCommand& Command() { return *command_; }

 private:
  std::shared_ptr<SpareCommands> spares_;
  size_t id_;
  std::unique_ptr<RemoteCommand> command_;
};
