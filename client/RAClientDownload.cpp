// Download: remote files, selections and framework bundles into the local
// cache (the sysroot) or a named directory. Each entry point runs one
// TDownloadWalk inside a batch of the virtual file provider, records what
// was raised, and clears the server's resources afterwards.
#include <exception>
#include <functional>

#include "client/DownloadWalk.h"
#include "client/RAClientBase.h"
#include "client/RAPaths.h"
#include "client/RAVirtualFileStream.h"
#include "proxy/RAClientProxy.h"

namespace {

// ClearResources after a download; its failure changes nothing, so nothing
// waits for its answer.
void ClearServerResources(TServerMethodsClient& proxy) {
  // Only the request is sent and no answer is awaited; an exception from sending is swallowed, so
  // the download's own result and recorded error stand unchanged.
  try {
    proxy.SendClearResources();
  } catch (const std::exception&) {
  }
}

}  // namespace

// Passes straight through to ra::HasFrameworkFilter, which fills Dir, Name and AllFiles; its
// boolean answer is returned unchanged.
bool TRAClient::HasFrameworkFilter(const str& Path, str& Dir, str& Name, bool& AllFiles) {
  return ra::HasFrameworkFilter(Path, Dir, Name, AllFiles);
}

// Builds one TDownloadWalk from the client's current settings and hands it to Steps. The result is
// what Steps returns, or false when anything throws, in which case the message is recorded with
// errcause::kRaised. ClearServerResources runs on both paths, after the batch has ended.
bool TRAClient::RunDownload(const IFileListenerRef& Listener, const std::function<bool(TDownloadWalk&)>& Steps) {
  bool result = false;
  try {
    // The batch lasts for the whole walk and closes when the try block is left, so it has ended
    // before the server's resources are cleared.
    TVirtualBatch batch(FVirtualFile.get());
    TDownloadSetup setup;
    // Stored as a callable, so the walk reads the sysroot only when it asks for it.
    setup.SysRoot = [this] { return GetSysRoot(); };
    setup.SDKPath = FSDKPath;
    setup.Platform = FPlatform;
    setup.AllowPartialCopy = FAllowPartialCopy;
    setup.UnsizedCap = FLimits.UnsizedDownloadBytes;
    setup.VirtualFile = FVirtualFile;
    // Send-ahead needs a real connection: the dummy profile has no FConnection, so it is off there
    // whatever the limits say.
    setup.SendAhead = FConnection != nullptr && FLimits.SendAhead;
    // The walk writes its failures straight into FLastError and FLastErrNo through this slot.
    TDownloadWalk walk(*FClientProxy, std::move(setup), Listener, ra::TErrorSlot{FLastError, FLastErrNo});
    result = Steps(walk);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    result = false;
  }
  ClearServerResources(*FClientProxy);
  return result;
}

bool TRAClient::GetFile(const str& DestDir, const str& Path, const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  // A path holding a filter pattern becomes a walk over its folder; any other path names one file.
  return RunDownload(Listener, [&](TDownloadWalk& walk) {
    const str destDir = ra::NormalizeLocalPath(DestDir);
    str dir;
    bool includeSubDir = false;
    json filterList;
    if (HasFileFilter(Path, dir, includeSubDir, filterList))
      return walk.Directory(destDir, dir, includeSubDir, nullptr, filterList);
    return walk.NamedFile(destDir, Path);
  });
}

bool TRAClient::GetFiles(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const str& FileMask,
                         const IFileIterationRef& Filter, const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  return RunDownload(Listener, [&](TDownloadWalk& walk) {
    const str destDir = ra::NormalizeLocalPath(DestDir);
    // The mask becomes a filter over a directory walk when subfolders are wanted, when it is
    // empty, or when it holds a '*'. Only a plain name in one folder is fetched as a single file.
    // For example, SrcDir "a", mask "b.txt" and no subfolders give NamedFile(destDir,
    // NormalizeDir("a") + "b.txt").
    if (IncludeSubDir || FileMask.empty() || FileMask.find('*') != str::npos) {
      json filterList = nullptr;
      // An empty mask, "*" and "*.*" match everything, so the filter list stays null.
      if (!FileMask.empty() && FileMask != "*" && FileMask != "*.*") filterList = json::array({FileMask});
      return walk.Directory(destDir, ra::NormalizePath(SrcDir), IncludeSubDir, Filter, filterList);
    }
    return walk.NamedFile(destDir, ra::NormalizeDir(SrcDir) + FileMask);
  });
}

bool TRAClient::GetFrameworkFiles(const str& SrcDir, const str& Name, bool AllFiles, const IFileIterationRef& Filter,
                                  const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  // This is checked before RunDownload, so an empty name opens no batch and clears no server
  // resources.
  if (Name.empty()) {
    SetError("Invalid framework", errcause::kInvalidFramework);
    return false;
  }
  return RunDownload(Listener, [&](TDownloadWalk& walk) {
    // For example, SrcDir "Lib" and Name "Foo" give NormalizeDir("Lib") + "Foo.framework".
    const str framework = ra::NormalizeDir(SrcDir) + Name + ".framework";
    bool result = walk.Framework(framework, Name, Filter);
    // With AllFiles set, the framework's whole tree follows recursively into the default
    // destination (an empty dir). This happens only if the framework step succeeded.
    if (AllFiles && result) result = walk.Directory(str(), framework, true, Filter, nullptr);
    return result;
  });
}
