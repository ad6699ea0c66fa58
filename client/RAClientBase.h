// TRAClient: one connection profile's client. It opens a session to a Tandem
// Server (or plugs in the local method set for the dummy profile), checks the
// server, and forwards file transfers and build operations to the method
// proxy. Every operation returns its success and leaves GetLastError /
// GetLastErrNo describing a failure; nothing raised inside leaves the client.
//
// Listener interfaces are reference-counted (shared_ptr); the client keeps a
// reference only for the duration of the call that was given it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/RAClientTypes.h"
#include "client/RASessionLimits.h"
#include "common/TimeStamp.h"

class RemoteConnection;
class TServerMethodsClient;
class TStream;
class TDownloadWalk;
class TUploadAhead;
namespace ra {
struct TLocalEntry;
}

// Asked after each failed connection attempt.
class IConnectionListener {
 public:
  virtual ~IConnectionListener() = default;
  // True makes Connect wait 20 ms and try again.
  virtual bool Retry() = 0;
  // Part of the contract; the client never calls it.
  virtual bool Abort() = 0;
};

// Result codes of IFileListener::BytesCopied.
namespace copycode {
constexpr int32_t kGoOn = 1;
constexpr int32_t kCancelFile = 3;
constexpr int32_t kGoOnQuietly = 4;  // go on, no more progress reports for this file
}  // namespace copycode

// Told about copied and deleted files; decides about existing destinations
// and failed files.
class IFileListener {
 public:
  virtual ~IFileListener() = default;
  // The destination exists and differs in time or size: true copies, false
  // keeps it (counted as success).
  virtual bool Overwrite(const std::string& Name, TDateTime OldDate, int64_t OldSize, TDateTime NewDate,
                         int64_t NewSize) = 0;
  // A file's content is about to flow.
  virtual void PreCopy(const std::string& Parent, const std::string& Dir, const std::string& Name,
                       int64_t FileSize) = 0;
  // Progress of the current file; returns a copycode.
  virtual int32_t BytesCopied(const std::string& Parent, const std::string& Dir, const std::string& Name,
                              int64_t FileSize, int64_t Copied, TStream* Stream) = 0;
  // A downloaded file announced by PreCopy was not kept (failed, cancelled
  // or interrupted): the old copy, if any, is untouched.
  virtual void NotCopied(const std::string& Parent, const std::string& Dir, const std::string& Name,
                         int64_t FileSize) {
    (void)Parent, (void)Dir, (void)Name, (void)FileSize;
  }
  // A single file of a download failed: true treats it as done, false fails the operation.
  virtual bool ContinueOnError(const std::string& Name, const std::string& ErrorMessage) = 0;
  // A file (Name not empty) or a directory (Name empty, Dir is the directory) was deleted.
  virtual void Deleted(const std::string& Dir, const std::string& Name) = 0;
  // A file left alone because its copy already has the same time and size.
  virtual void UpToDate(const std::string& /*Name*/) {}
};

// Result codes of IFileIteration::Accept.
namespace acceptcode {
constexpr int32_t kTake = 1;
constexpr int32_t kSkip = 2;
constexpr int32_t kStopDir = 3;
}  // namespace acceptcode

// Filter of directory walks; for uploads Flags receives the entry's file mode.
class IFileIteration {
 public:
  virtual ~IFileIteration() = default;
  virtual int32_t Accept(const std::string& Dir, const std::string& Name, bool IsDirectory, int32_t& Flags) = 0;
};

// Progress of Run and StartAndroidEmulator.
class IProgressListener {
 public:
  virtual ~IProgressListener() = default;
  virtual void OnOutput(int32_t Kind, const std::string& Text) = 0;
  virtual void OnCompleted() = 0;
  virtual bool IsCancelled() = 0;
};

// Optional provider through which the content, dates and sizes of local files
// are read and written.
class IVirtualFile {
 public:
  virtual ~IVirtualFile() = default;
  virtual int32_t OpenFile(const std::string& FileName, uint16_t ForWriting, int32_t Reserved) = 0;
  virtual void CloseFile(int32_t Handle) = 0;
  virtual int32_t ReadFile(int32_t Handle, void* Buffer, int32_t Count) = 0;   // -1 on failure
  virtual int32_t WriteFile(int32_t Handle, const void* Buffer, int32_t Count) = 0;  // -1 on failure
  virtual int32_t SeekFile(int32_t Handle, int32_t Offset, uint8_t Origin) = 0;  // 0 start, 1 current, 2 end
  virtual void FlushFile(int32_t Handle) = 0;
  // FileDate is a packed 32-bit date and time.
  virtual void QueryFileInfo(const std::string& Path, int32_t& FileDate, int32_t& Size) = 0;
  virtual void BeginBatch() = 0;
  virtual void EndBatch() = 0;
};

using IConnectionListenerRef = std::shared_ptr<IConnectionListener>;
using IFileListenerRef = std::shared_ptr<IFileListener>;
using IFileIterationRef = std::shared_ptr<IFileIteration>;
using IProgressListenerRef = std::shared_ptr<IProgressListener>;
using IVirtualFileRef = std::shared_ptr<IVirtualFile>;

class TRAClient {
 public:
  using str = std::string;
  using json = nlohmann::json;

  static constexpr int32_t kDefaultPort = 64211;

  // Clients normally come from TRAClientFactory; one made directly (empty
  // name, no provider) serves HasFileFilter / HasFrameworkFilter only.
  TRAClient(const str& Name, IVirtualFileRef VFS);
  virtual ~TRAClient();
  TRAClient(const TRAClient&) = delete;
  TRAClient& operator=(const TRAClient&) = delete;

  // --- Connection (client/RAClientConnect.cpp) ---
  bool Connect(const IConnectionListenerRef& Listener);
  void Disconnect();

  // --- Properties and settings (client/RAClientBase.cpp) ---
  const str& GetHostName() const { return FHostName; }
  void SetHostName(const str& Value) { FHostName = Value; }
  int32_t GetPort() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  // Derives the login password digest from the credential.
  void SetCredential(const TRACredential& Value);
  const str& GetName() const { return FName; }
  bool IsConnected() const { return FConnected; }
  // Returns the sysroot, creating the default one first when none is set.
  str GetSysRoot();
  // Every "/" becomes a backslash; creates the directory. Empty changes nothing.
  void SetSysRoot(const str& Value);
  const str& GetSDKPath() const { return FSDKPath; }
  void SetSDKPath(const str& Value);
  bool GetAllowPartialCopy() const { return FAllowPartialCopy; }
  void SetAllowPartialCopy(bool Value) { FAllowPartialCopy = Value; }
  bool GetDebugWithPort() const { return FDebugWithPort; }
  str GetRemoteSysRoot() const { return FConnected ? FRemoteSysRoot : str(); }
  void SetPlatform(const str& APlatform) { FPlatform = APlatform; }
  // The time the connect phase (greeting up to the platform check) may take,
  // per attempt; 0 or less gives the default of 30 seconds.
  void SetConnectTimeLimit(int32_t Seconds) {
    FConnectLimitMs = (Seconds > 0 ? Seconds : ra::kDefaultConnectLimitSec) * int64_t{1000};
  }
  // The idle limit (taken by the next Connect), the download cap, and
  // whether requests are sent ahead (told to an open connection at once).
  void SetSessionLimits(const ra::TSessionLimits& Limits);
  const str& GetPlatform() const { return FPlatform; }
  const str& GetLastError() const { return FLastError; }
  int32_t GetLastErrNo() const { return FLastErrNo; }
  // The login password digest sent with the session.
  const str& GetPasswordDigest() const { return FPassword; }

  // --- Upload ---
  bool PutFile(const str& Path, int32_t Flags, const str& DestName, const IFileListenerRef& Listener);
  bool PutFile(const str& DestDir, const str& Path, int32_t Flags, const str& DestName,
               const IFileListenerRef& Listener);
  bool PutFiles(const str& SrcDir, bool IncludeSubDir, const IFileIterationRef& Filter,
                const IFileListenerRef& Listener);
  bool PutFiles(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const IFileIterationRef& Filter,
                const IFileListenerRef& Listener);
  bool PutRemoteFile(const str& Path, const str& DestName, const IFileListenerRef& Listener);
  bool PutRemoteFile(const str& DestDir, const str& Path, const str& DestName, const IFileListenerRef& Listener);
  // Splits a path with wildcards. FilterList is null for none.
  bool HasFileFilter(const str& Path, str& Dir, bool& IncludeSubDir, json& FilterList);
  bool GetFileInfo(const str& Path, TDateTime& LastWriteTime, int64_t& Size);

  // --- Cache synchronisation (download) ---
  bool GetFile(const str& Path, const IFileListenerRef& Listener);
  bool GetFile(const str& DestDir, const str& Path, const IFileListenerRef& Listener);
  bool GetFiles(const str& SrcDir, bool IncludeSubDir, const str& FileMask, const IFileIterationRef& Filter,
                const IFileListenerRef& Listener);
  bool GetFiles(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const str& FileMask,
                const IFileIterationRef& Filter, const IFileListenerRef& Listener);
  bool GetFrameworkFiles(const str& SrcDir, const str& Name, bool AllFiles, const IFileIterationRef& Filter,
                         const IFileListenerRef& Listener);
  bool HasFrameworkFilter(const str& Path, str& Dir, str& Name, bool& AllFiles);

  // --- Removal and clean ---
  bool RemoveRemoteFile(const str& Path, const IFileListenerRef& Listener);
  bool RemoveRemoteFiles(const str& Dir, bool IncludeSubDir, const IFileIterationRef& Filter,
                         const IFileListenerRef& Listener);
  bool CleanRemoteDir(const str& Dir, const str& InclusionFile, const IFileListenerRef& Listener);
  bool RemoveLocalFile(const str& Path, const IFileListenerRef& Listener);
  bool RemoveLocalFiles(const str& Dir, bool IncludeSubDir, const IFileIterationRef& Filter,
                        const IFileListenerRef& Listener);

  // --- Packaging and signing ---
  bool CodeSignApplication(const str& Path, const str& Identity, const str& Entitlement);
  bool CreateIPhoneArchiveFile(const str& Path, const str& ArchivePath, const str& Identity, const str& ProfilePath,
                               BuildType Kind);
  bool CreateProductArchiveFile(const str& Path, const str& InstallPath, const str& ArchivePath,
                                const str& Identity);
  bool GetDeveloperID(const str& ProfilePathOrCertificate, bool IsCertificate, str& DeveloperID);
  bool CreateAndroidPackageFile(const str& SrcDir, const str& ClassDir, const str& ResDir, const str& AssetDir,
                                const str& Manifest, const str& BasePath, const str& OutPath, bool Debug,
                                const str& SDKPath);
  bool JarSignApplication(const str& Path, const str& Alias, const str& KeyStore, const str& SigAlg,
                          const str& DigestAlg, const str& StorePass, const str& KeyPass, bool DecryptPass,
                          const str& SDKPath);
  bool ZipAlignApplication(const str& Path, const str& OutPath, int32_t Size, const str& SDKPath);
  bool GenerateKeyPair(const str& Alias, const str& KeyAlg, int32_t KeySize, const str& SigAlg, const str& Dname,
                       const str& KeyPass, int32_t ValidDays, const str& KeyStore, const str& StorePass,
                       const str& SDKPath);
  bool StripDebug(const str& Path, const str& OutPath, const str& SDKPath);
  bool CreateUniversalFile(const str& SourcePath1, const str& SourcePath2, const str& UniversalPath,
                           bool KeepSource);
  bool InstallIPhoneArchiveFile(const str& Path, const str& DeviceId);
  bool CreateUWPPackageFile(const str& ToolPath, const str& PackageFile, const str& MapFile);
  bool SignUWPPackage(const str& ToolPath, const str& PackageFile, const str& CertificateFile,
                      const str& DigestAlg, const str& Password);
  bool CreateDebugSymbolBundle(const str& Path, const str& DebugSymbolPath);

  // --- Device, SDK and launcher queries ---
  TRAXcodeSDKInfoArray GetXcodeSDKs();
  TRADeviceInfoArray GetDevices(bool Device);
  TRADeviceInfoArray GetDevices(const str& DeviceSDKPath, const str& EmulatorSDKPath);
  TRAProvisionProfileInfoArray GetProvisionProfiles(const str& DeviceId, BuildType Kind);
  std::vector<str> GetAndroidTargets(const str& SDKPath);
  bool StartAndroidEmulator(const str& EmulatorName, const str& EmulatorSDKPath, const str& DeviceSDKPath,
                            const IProgressListenerRef& Listener);
  str GetIOSLauncher(const str& DeviceFamily, bool Debug);
  str GetAndroidLauncher(const str& DeviceId, bool Debug, const str& SDKPath);

  // --- Environment and file queries ---
  std::map<str, str> GetEnv();
  str GetEnv(const str& Name);
  bool SetEnv(const str& Name, const str& Value);
  TRAFileInfoArray ListFiles(const str& Path, int32_t Attr, bool IncludesTimeStamp);
  bool DirExists(const str& Directory);
  bool FileExists(const str& Path, TDateTime& LastWriteTime, int64_t& Size);
  bool ExpandPath(const str& Path, str& NewPath);
  bool ExpandAllPaths(const str& Paths, str& NewPaths);
  bool CreateSymLink(const str& Path, const str& LinkPath);

  // --- Processes and debugger ---
  bool Run(const str& Path, const str& Params, const str& WorkDir, const std::vector<str>* EnvList,
           const str& Launcher, const str& UserName, int32_t& Pid, str& CommandFile,
           const IProgressListenerRef& Listener);
  bool Run(const str& Dir, const str& Name, const str& Params, const str& WorkDir, const std::vector<str>* EnvList,
           const str& Launcher, const str& UserName, int32_t& Pid, str& CommandFile,
           const IProgressListenerRef& Listener);
  bool Debug(const str& UserName, bool Proc32, int32_t& Handle, int32_t& Port, int32_t& Id);
  bool GDBStart(const str& LauncherPath, int32_t PrepCommandId, bool LLDBKernel, int32_t& Id, int64_t& EntryPoint,
                int64_t& Capabilities);
  bool GDBStop(int32_t Id);
  bool GDBInterrupt(int32_t Id, int32_t Pid);
  bool GDBLog(int32_t Id, const str& Value, bool IncludeCRLF);
  bool GDBTerminate(int32_t Id, int32_t Pid);
  bool GDBSendRequest(int32_t Id, const str& Request);
  bool GDBGetReply(int32_t Id, str& Reply);

 protected:
  // Records a failure.
  void SetError(const str& Text, int32_t ErrNo) {
    FLastError = Text;
    FLastErrNo = ErrNo;
  }

  // --- Transfer steps (client/RAClientUpload.cpp, RAClientDownload.cpp) ---
  bool PutSingleFile(const str& DestDir, const str& Path, const str& DestName, TTimeStamp LastWriteTime,
                     int64_t Size, int32_t Flags, const IFileListenerRef& Listener);
  bool PutDirectory(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const IFileIterationRef& Filter,
                    const IFileListenerRef& Listener, const json& FilterList);
  // Sends ahead the existence probes of the files of a folder's entries from
  // next on, as far as the window allows; returns the first not asked.
  size_t AskProbes(const str& DestDir, const str& SrcDir, const std::vector<ra::TLocalEntry>& Entries, size_t Next,
                   int32_t Flags);
  // Runs the steps of one download (GetFile, GetFiles, GetFrameworkFiles)
  // on a walk made for it (client/DownloadWalk.h).
  bool RunDownload(const IFileListenerRef& Listener, const std::function<bool(TDownloadWalk&)>& Steps);
  // The server's last error into FLastError / FLastErrNo, OR the operation code.
  void FetchServerError(int32_t OpCode);
  // GetFileInfo as a protocol time stamp.
  bool GetFileStamp(const str& Path, TTimeStamp& LastWriteTime, int64_t& Size);

  // --- Connection steps (client/RAClientConnect.cpp) ---
  std::vector<std::pair<str, str>> SessionProperties() const;
  void VerifySession(const str& ClientName);
  str VersionRefusal();
  bool CopyServerInstaller();
  str GetLocalAddress();
  static void CloseQuietly(RemoteConnection& Connection);

  str FName;
  str FHostName = "localhost";
  int32_t FPort = kDefaultPort;
  str FPassword;
  str FLastError;
  int32_t FLastErrNo = 0;
  str FSysRoot;
  str FRemoteSysRoot;
  str FSDKPath;
  str FPlatform;
  bool FAllowPartialCopy = false;
  bool FConnected = false;
  std::shared_ptr<RemoteConnection> FConnection;
  TUploadAhead* FUploadAhead = nullptr;  // probes sent ahead while a tree is put
  std::unique_ptr<TServerMethodsClient> FClientProxy;
  std::recursive_mutex FLockObject;  // serialises Connect
  IVirtualFileRef FVirtualFile;
  bool FDebugWithPort = false;
  int64_t FConnectLimitMs = ra::kDefaultConnectLimitSec * 1000;
  ra::TSessionLimits FLimits;
};

// The process-wide registry of clients. Clients still listed at program end
// are destroyed with the factory.
class TRAClientFactory {
 public:
  static TRAClientFactory* GetInstance();
  // The caller may delete the client; its destructor takes it off the list.
  TRAClient* CreateClient(const std::string& Name, IVirtualFileRef VFS);
  // Number of clients alive in the list.
  size_t ClientCount();
  ~TRAClientFactory();

 private:
  friend class TRAClient;
  TRAClientFactory() = default;
  void AddClient(TRAClient* Client);
  void RemoveClient(TRAClient* Client);
  // The factory, or null once program end has begun destroying it.
  static TRAClientFactory* Existing();

  std::mutex FListLock;
  std::vector<TRAClient*> FClientList;
};
