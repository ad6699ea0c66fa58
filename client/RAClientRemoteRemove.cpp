// Removal: remote files and selections (the server deletes and reports each
// entry through a callback), the clean of a remote tree against a local list
// file, and the cached copies below the sysroot (TLocalRemover does the walk).
#include <exception>
#include <memory>

#include "client/RAClientBase.h"
#include "client/RALocalRemove.h"
#include "client/RAPaths.h"
#include "client/RATransferCallBacks.h"
#include "common/Text.h"
#include "platform/FileSystem.h"
#include "proxy/RAClientProxy.h"

// A path holding a filter pattern removes the matching entries of its folder; any other path
// removes one file. With a listener, the Ex calls pass a callback through which the server reports
// each entry. Without one, the plain calls are used.
bool TRAClient::RemoveRemoteFile(const str& Path, const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  try {
    // The mapping happens first, so both the filter test and the server see the mapped path.
    const str path = ra::MapRemoteDrivePath(Path);
    str dir;
    bool includeSubDir = false;
    json filterList;
    bool result;
    if (HasFileFilter(path, dir, includeSubDir, filterList)) {
      result = Listener ? FClientProxy->RemoveFilesEx(dir, includeSubDir, filterList,
                                                      std::make_shared<TRemoveFileListenerCallBack>(nullptr, Listener))
                        : FClientProxy->RemoveFiles(dir, includeSubDir, filterList);
    } else {
      result = Listener ? FClientProxy->RemoveFileEx(path, std::make_shared<TRemoveFileListenerCallBack>(nullptr, Listener))
                        : FClientProxy->RemoveFile(path);
    }
    // On a false answer, the server's own error is fetched; op code 0 adds no operation to the
    // number.
    if (!result) FetchServerError(0);
    return result;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}

bool TRAClient::RemoveRemoteFiles(const str& Dir, bool IncludeSubDir, const IFileIterationRef& Filter,
                                  const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  try {
    const str dir = ra::MapRemoteDrivePath(Dir);
    // The Ex form is needed whenever a filter or a listener must be asked per entry. The null
    // filter list means no pattern restricts the folder.
    bool result = Filter || Listener
                      ? FClientProxy->RemoveFilesEx(dir, IncludeSubDir, nullptr,
                                                    std::make_shared<TRemoveFileListenerCallBack>(Filter, Listener))
                      : FClientProxy->RemoveFiles(dir, IncludeSubDir, nullptr);
    if (!result) FetchServerError(0);
    return result;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}

bool TRAClient::CleanRemoteDir(const str& Dir, const str& InclusionFile, const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  try {
    const str dir = ra::MapRemoteDrivePath(Dir);
    // The list file is local: it is made absolute, and both the existence test and the open use
    // its extended path form.
    const str listFile = ra::AbsoluteLocalPath(InclusionFile);
    // A missing list file is reported as kFileMissing before any stream is opened or any server
    // call is made.
    if (!platform::FileExists(ra::MakeExtendedPath(listFile))) {
      SetError(text::Format("File does not exist: %s", listFile.c_str()), errcause::kFileMissing);
      return false;
    }
    str error;
    // On failure, Open returns null and leaves its message in error, which becomes the recorded
    // text.
    auto stream = platform::TFileStream::Open(ra::MakeExtendedPath(listFile), platform::OpenMode::Read, &error);
    if (!stream) {
      SetError(error, errcause::kRaised);
      return false;
    }
    // The stream is held here until return, so it stays open for the whole CleanDir call.
    bool result = Listener ? FClientProxy->CleanDirEx(dir, stream.get(),
                                                      std::make_shared<TRemoveFileListenerCallBack>(nullptr, Listener))
                           : FClientProxy->CleanDir(dir, stream.get());
    if (!result) FetchServerError(0);
    return result;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}

namespace {

// With no listener, this returns an empty function, so the remover has nothing to call. The lambda
// holds its own copy of the reference, which keeps the listener alive as long as the function.
ra::TDeletedFunc DeletedOf(const IFileListenerRef& listener) {
  if (!listener) return {};
  return [listener](const std::string& dir, const std::string& name) { listener->Deleted(dir, name); };
}

// Flags are passed by reference, so the filter can set them for the remover per entry. A null
// filter gives an empty function.
ra::TAcceptFunc AcceptOf(const IFileIterationRef& filter) {
  if (!filter) return {};
  return [filter](const std::string& dir, const std::string& name, bool isDirectory, int32_t& flags) {
    return filter->Accept(dir, name, isDirectory, flags);
  };
}

}  // namespace

// No FConnected test: this works only on the local cache below the sysroot and the SDK path. The
// result is the remover's own.
bool TRAClient::RemoveLocalFile(const str& Path, const IFileListenerRef& Listener) {
  try {
    ra::TLocalRemover remover(GetSysRoot(), FSDKPath, DeletedOf(Listener));
    bool result = remover.RemoveLocalFile(Path);
    // The remover's error is copied only when its number is non-zero, so a success leaves earlier
    // errors in place.
    if (remover.GetLastErrNo() != 0) SetError(remover.GetLastError(), remover.GetLastErrNo());
    return result;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}

bool TRAClient::RemoveLocalFiles(const str& Dir, bool IncludeSubDir, const IFileIterationRef& Filter,
                                 const IFileListenerRef& Listener) {
  try {
    ra::TLocalRemover remover(GetSysRoot(), FSDKPath, DeletedOf(Listener));
    // The folder walk and the per-entry filter run inside TLocalRemover; the listener hears of
    // each deletion.
    bool result = remover.RemoveLocalFiles(Dir, IncludeSubDir, AcceptOf(Filter));
    if (remover.GetLastErrNo() != 0) SetError(remover.GetLastError(), remover.GetLastErrNo());
    return result;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}
