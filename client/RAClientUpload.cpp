// Upload: local files and trees to the server (PutFile, PutFiles), a remote
// file to another remote place (PutRemoteFile), and the local file
// information the comparisons use. A file is sent only when the server's
// copy is missing or differs in time or size.
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "client/LocalStamp.h"
#include "client/RAClientBase.h"
#include "client/RALocalListing.h"
#include "client/RAOpGuard.h"
#include "client/RAPaths.h"
#include "client/RATransferCallBacks.h"
#include "client/RAUploadAhead.h"
#include "client/RAVirtualFileStream.h"
#include "common/MarkedNames.h"
#include "common/Text.h"
#include "platform/FileSystem.h"
#include "proxy/RAClientProxy.h"

namespace {

// The operation code that a mode adds to error numbers (0 for none).
int32_t ModeOpCode(int32_t flags) {
  // Only archive, script and executable modes carry an operation code; kNormal and kRunnable give
  // 0. For example, kScript gives 7, and ErrNo(7, cause) is 1792 | cause.
  switch (flags) {
    case filemode::kArchive: return opcode::kUploadArchive;
    case filemode::kScript: return opcode::kUploadScript;
    case filemode::kExecutable: return opcode::kUploadExecutable;
    default: return 0;
  }
}

// When a virtual file provider is set, the source stream comes from it; otherwise the file is
// opened from disk, read-only, through its extended path. Either failure throws
// std::runtime_error, and the disk case prefers Open's own message.
std::unique_ptr<TStream> OpenSource(const std::string& path, const IVirtualFileRef& vfs) {
  if (vfs) {
    auto stream = std::make_unique<TVirtualFileStream>(path, 0, vfs);
    if (!stream->IsOpen()) throw std::runtime_error(text::Format("Cannot open file: %s", path.c_str()));
    return stream;
  }
  std::string error;
  std::unique_ptr<TStream> stream = platform::TFileStream::Open(ra::MakeExtendedPath(path), platform::OpenMode::Read, &error);
  if (!stream) throw std::runtime_error(error.empty() ? text::Format("Cannot open file: %s", path.c_str()) : error);
  return stream;
}

// The remote folder and name of a file's existence probe.
void ProbeOf(const std::string& destDir, const std::string& path, const std::string& destName, int64_t size,
             int32_t flags, std::string* remoteDir, std::string* probeName) {
  *remoteDir = destDir.empty() ? ra::RemoteDirOf(path) : std::string();
  // With a destination dir, the name becomes dir + name and the remote folder stays empty. Without
  // one, the folder comes from the source path and the name stays bare. For example, "out/" and
  // "a.o" give folder "" and name "out/a.o". Archive mode probes a marked name built from that
  // name and the size.
  const std::string remoteName = destDir.empty() ? destName : destDir + destName;
  *probeName = flags == filemode::kArchive ? MakeMarkedName(remoteName, size) : remoteName;
}

// The flags every entry is taken with when no outside filter decides; false
// when one does (its questions keep their order: nothing is probed ahead).
bool FixedFlags(const IFileIterationRef& filter, int32_t* flags) {
  // With no filter, every entry is taken with flags 0, so probes can be asked ahead.
  if (!filter) {
    *flags = 0;
    return true;
  }
  // Only TFileIterationAdapter exposes fixed flags. Any other filter may answer differently per
  // entry, so probing ahead is off for it.
  const auto* adapter = dynamic_cast<const TFileIterationAdapter*>(filter.get());
  if (!adapter) return false;
  *flags = adapter->Flags();
  return true;
}

// Probes are sent ahead for the time of one upload of a tree.
class TUploadAheadScope {
 public:
  // An ahead is created and installed only when use is true and the slot is empty. A nested
  // PutDirectory therefore reuses the outer ahead rather than replacing it.
  TUploadAheadScope(TUploadAhead*& slot, TServerMethodsClient& proxy, bool use) : FSlot(slot) {
    if (!use || FSlot) return;
    FOwn = std::make_unique<TUploadAhead>(proxy);
    FSlot = FOwn.get();
  }
  ~TUploadAheadScope() {
    // Only the owning scope clears the slot. This happens in the destructor body, before FOwn is
    // destroyed, so the slot never points at a freed object.
    if (FOwn) FSlot = nullptr;
  }
  TUploadAheadScope(const TUploadAheadScope&) = delete;
  TUploadAheadScope& operator=(const TUploadAheadScope&) = delete;

 private:
  // This refers to the client's FUploadAhead member, so the scope must not outlive the client.
  TUploadAhead*& FSlot;
  std::unique_ptr<TUploadAhead> FOwn;
};

}  // namespace

// The server's error lands in this client's slot; OpCode is combined into the recorded number.
void TRAClient::FetchServerError(int32_t OpCode) {
  ra::FetchServerError(*FClientProxy, ra::TErrorSlot{FLastError, FLastErrNo}, OpCode);
}

// Remote-style parsing; local paths in PutFile are parsed with kLocalStyle instead.
bool TRAClient::HasFileFilter(const str& Path, str& Dir, bool& IncludeSubDir, json& FilterList) {
  return ra::HasFileFilter(Path, Dir, IncludeSubDir, FilterList, ra::kRemoteStyle);
}

bool TRAClient::GetFileStamp(const str& Path, TTimeStamp& LastWriteTime, int64_t& Size) {
  // FVirtualFile.get() is null when no provider is set, and the stamp is then read from disk.
  return ra::LocalFileStamp(Path, FPlatform, FVirtualFile.get(), &LastWriteTime, &Size);
}

bool TRAClient::GetFileInfo(const str& Path, TDateTime& LastWriteTime, int64_t& Size) {
  TTimeStamp stamp;
  bool ok = GetFileStamp(Path, stamp, Size);
  // The time becomes 0 when the stamp fails or is invalid. Size keeps whatever GetFileStamp left,
  // and ok is returned either way.
  LastWriteTime = ok && IsValidTimeStamp(stamp) ? TimeStampToDateTime(stamp) : 0;
  return ok;
}

bool TRAClient::PutFile(const str& DestDir, const str& Path, int32_t Flags, const str& DestName,
                        const IFileListenerRef& Listener) {
  // The path is made absolute. A filter pattern in it turns the call into a folder upload in which
  // TFileIterationAdapter gives every accepted entry the same Flags.
  if (!FConnected) return false;
  try {
    const str path = ra::AbsoluteLocalPath(Path);
    const str destDir = ra::NormalizePath(DestDir);
    str dir;
    bool includeSubDir = false;
    json filterList;
    if (ra::HasFileFilter(path, dir, includeSubDir, filterList, ra::kLocalStyle)) {
      // Each branch opens its own batch, which spans the whole upload of that branch.
      TVirtualBatch batch(FVirtualFile.get());
      return PutDirectory(destDir, dir, includeSubDir, std::make_shared<TFileIterationAdapter>(Flags), Listener,
                          filterList);
    }
    // A missing file is reported as kFileMissing before any batch or server call.
    if (!platform::FileExists(ra::MakeExtendedPath(path))) {
      SetError(text::Format("File does not exist: %s", path.c_str()), errcause::kFileMissing);
      return false;
    }
    TVirtualBatch batch(FVirtualFile.get());
    // Without DestName, the remote name is the local file's name part.
    const str name = DestName.empty() ? ra::FileNamePart(path, ra::kLocalStyle) : DestName;
    TTimeStamp time;
    int64_t size = 0;
    GetFileStamp(path, time, size);  // a failure leaves time 0 and size 0
    // A non-empty destination is normalized as a folder so that names can be appended. An empty
    // one stays empty, so PutSingleFile takes the remote folder from the source path.
    return PutSingleFile(destDir.empty() ? destDir : ra::NormalizeDir(destDir), path, name, time, size, Flags,
                         Listener);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}

bool TRAClient::PutFiles(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const IFileIterationRef& Filter,
                         const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  try {
    // The batch covers the whole tree, including the nested folder calls.
    TVirtualBatch batch(FVirtualFile.get());
    return PutDirectory(ra::NormalizePath(DestDir), ra::NormalizeLocalPath(SrcDir), IncludeSubDir, Filter, Listener,
                        nullptr);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}

bool TRAClient::PutDirectory(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const IFileIterationRef& Filter,
                             const IFileListenerRef& Listener, const json& FilterList) {
  try {
    // A missing source folder is kDirMissing; nothing is listed or sent.
    if (!platform::DirExists(ra::MakeExtendedPath(SrcDir))) {
      SetError(text::Format("Directory does not exist: %s", SrcDir.c_str()), errcause::kDirMissing);
      return false;
    }
    const str destDir = DestDir.empty() ? DestDir : ra::NormalizeDir(DestDir);
    // The trailing separator lets srcDir + entry.Name form each full source path.
    const str srcDir = ra::IncludeTrailingSeparator(ra::AbsoluteLocalPath(SrcDir));
    std::vector<ra::TLocalEntry> entries;
    str error;
    // The filter list is applied while listing; PutFiles passes null, so every entry is listed.
    if (!ra::ListLocalDirectory(srcDir, IncludeSubDir, FilterList, &entries, &error)) {
      SetError(error, errcause::kRaised);
      return false;
    }
    int32_t aheadFlags = 0;
    // Probes are sent ahead only over a real connection, with send-ahead on and flags fixed for
    // every entry.
    const bool ahead = FConnection && FLimits.SendAhead && FixedFlags(Filter, &aheadFlags);
    TUploadAheadScope scope(FUploadAhead, *FClientProxy, ahead);
    bool result = true;
    size_t next = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      const ra::TLocalEntry& entry = entries[i];
      // Before each entry, probes are asked from max(next, i) on. AskProbes returns where it
      // stopped, so entries already asked are not asked again. For example, if Ask refuses at
      // entry 4, next is 4, and entries 1 to 3 retry from 4.
      if (ahead && FUploadAhead) next = AskProbes(destDir, srcDir, entries, std::max(next, i), aheadFlags);
      int32_t flags = 0;
      // The filter may set flags per entry; without a filter, each entry is taken with flags 0.
      int32_t code = Filter ? Filter->Accept(srcDir, entry.Name, entry.IsDirectory, flags) : acceptcode::kTake;
      // kStopDir ends this folder's loop and keeps the current result; other non-take codes skip
      // just the entry.
      if (code == acceptcode::kStopDir) break;
      if (code != acceptcode::kTake) continue;
      const str source = srcDir + entry.Name;
      if (entry.IsDirectory) {
        // The destination grows by the entry name only when one was given. The nested call shares
        // the installed ahead through FUploadAhead.
        result = PutDirectory(destDir.empty() ? destDir : destDir + entry.Name, source, IncludeSubDir, Filter,
                              Listener, FilterList);
      } else {
        TTimeStamp time;
        int64_t size = 0;
        GetFileStamp(source, time, size);
        result = PutSingleFile(destDir, source, entry.Name, time, size, flags, Listener);
      }
      // The first failure stops the walk and becomes the folder's result.
      if (!result) break;
    }
    return result;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}

// Walks from Next over the file entries and asks a probe for each, stopping at the first Ask that
// returns false. The questions asked so far are flushed. The return value is the index of the
// first entry not asked, or Entries.size().
size_t TRAClient::AskProbes(const str& DestDir, const str& SrcDir, const std::vector<ra::TLocalEntry>& Entries,
                            size_t Next, int32_t Flags) {
  for (; Next < Entries.size(); ++Next) {
    const ra::TLocalEntry& entry = Entries[Next];
    // Folders are skipped; their own entries are probed by the nested PutDirectory.
    if (entry.IsDirectory) continue;
    TTimeStamp time;
    int64_t size = 0;
    GetFileStamp(SrcDir + entry.Name, time, size);
    str remoteDir, probeName;
    // The same ProbeOf as in PutSingleFile, so the names asked here are the ones Take later looks
    // up.
    ProbeOf(DestDir, SrcDir + entry.Name, entry.Name, size, Flags, &remoteDir, &probeName);
    if (!FUploadAhead->Ask(remoteDir, probeName, Flags)) break;
  }
  FUploadAhead->Flush();
  return Next;
}

// The remote copy is checked first. When time and size both match, the result is true and nothing
// is sent. When they differ, the listener's Overwrite decides. Without a listener, a differing or
// missing file is always sent.
bool TRAClient::PutSingleFile(const str& DestDir, const str& Path, const str& DestName, TTimeStamp LastWriteTime,
                              int64_t Size, int32_t Flags, const IFileListenerRef& Listener) {
  bool result = false;
  const str& shownName = DestName;
  str remoteDir, probeName;
  ProbeOf(DestDir, Path, DestName, Size, Flags, &remoteDir, &probeName);
  const str remoteName = DestDir.empty() ? DestName : DestDir + DestName;

  int32_t remoteDate = 0, remoteTime = 0;
  int64_t remoteSize = 0;
  bool exists = false;
  // Take returning false means no answer is held for this probe, so the server is asked directly.
  if (!FUploadAhead ||
      !FUploadAhead->Take(remoteDir, probeName, Flags, remoteDate, remoteTime, remoteSize, exists))
    exists = FClientProxy->FileExistsEx(remoteDir, probeName, remoteDate, remoteTime, remoteSize, Flags);
  if (exists) {
    const TTimeStamp remoteStamp{remoteDate, remoteTime};
    // Equal time and size count as up to date, whatever the content.
    if (remoteStamp == LastWriteTime && remoteSize == Size) {
      result = true;
      if (Listener) Listener->UpToDate(shownName);
    } else if (Listener) {
      auto asDate = [](TTimeStamp ts) { return IsValidTimeStamp(ts) ? TimeStampToDateTime(ts) : 0.0; };
      // An Overwrite answer of true makes the result false, which lets the upload below proceed.
      result = !Listener->Overwrite(shownName, asDate(remoteStamp), remoteSize, asDate(LastWriteTime), Size);
    }
  }
  if (result) return true;

  const int32_t opCode = ModeOpCode(Flags);
  try {
    // The size sent is the stream's own, not the Size argument used for the comparison and the
    // probe name.
    std::unique_ptr<TStream> stream = OpenSource(Path, FVirtualFile);
    const int64_t size = stream->GetSize();
    if (Listener) {
      auto callback = std::make_shared<TPutFileListenerCallBack>(Listener);
      callback->FHostName = FHostName;
      callback->FSize = size;
      callback->FName = shownName;
      // Without a destination, the listener is shown the remote folder taken from the source path.
      callback->FDir = DestDir.empty() ? remoteDir : DestDir;
      result = FClientProxy->PutFileEx(remoteDir, remoteName, LastWriteTime.Date, LastWriteTime.Time, size,
                                       stream.get(), Flags, callback);
    } else {
      result = FClientProxy->PutFile(remoteDir, remoteName, LastWriteTime.Date, LastWriteTime.Time, size,
                                     stream.get(), Flags);
    }
    // On a server refusal, the server's error is fetched with the mode's operation code.
    if (!result) FetchServerError(opCode);
  } catch (const std::exception& e) {
    // For example, archive mode gives operation 6, so the number is (6 << 8) | kRaised, that is
    // 1536 | kRaised.
    SetError(e.what(), opcode::ErrNo(opCode, errcause::kRaised));
    result = false;
  }
  return result;
}

// The source must exist on the server. The destination's stamp and size are compared with the
// source's, and the server copies the file from one place to the other.
bool TRAClient::PutRemoteFile(const str& DestDir, const str& Path, const str& DestName,
                              const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  try {
    int32_t srcDate = 0, srcTime = 0;
    int64_t srcSize = 0;
    // The empty folder makes the server look up Path exactly as given; kNormal means no marked
    // name is probed.
    if (!FClientProxy->FileExistsEx(str(), Path, srcDate, srcTime, srcSize, filemode::kNormal)) {
      SetError(text::Format("File does not exist: %s", Path.c_str()), errcause::kFileMissing);
      return false;
    }
    str path = Path;
    str destName = DestName;
    // Only when no name is given is the path normalized and its name part taken.
    if (destName.empty()) {
      path = ra::NormalizePath(path);
      destName = ra::FileNamePart(path);
    }
    const str shownName = destName;
    // shownName keeps the bare name for the listener, while destName gains the folder.
    if (!DestDir.empty()) destName = ra::NormalizeDir(DestDir) + destName;

    bool result = false;
    int32_t destDate = 0, destTime = 0;
    int64_t destSize = 0;
    if (FClientProxy->FileExistsEx(str(), destName, destDate, destTime, destSize, filemode::kNormal)) {
      if (destDate == srcDate && destTime == srcTime && destSize == srcSize) {
        result = true;
        if (Listener) Listener->UpToDate(shownName);
      } else if (Listener) {
        auto asDate = [](TTimeStamp ts) { return IsValidTimeStamp(ts) ? TimeStampToDateTime(ts) : 0.0; };
        // Here Overwrite is given the destination name with its folder, not the bare name.
        result = !Listener->Overwrite(destName, asDate({destDate, destTime}), destSize, asDate({srcDate, srcTime}),
                                      srcSize);
      }
    }
    if (result) return true;
    if (Listener) {
      auto callback = std::make_shared<TPutFileListenerCallBack>(Listener);
      callback->FHostName = FHostName;
      callback->FSize = srcSize;
      callback->FName = shownName;
      // The source's date, time and size are the ones passed with the copy.
      result = FClientProxy->PutRemoteFileEx(str(), destName, srcDate, srcTime, srcSize, path, callback);
    } else {
      result = FClientProxy->PutRemoteFile(str(), destName, srcDate, srcTime, srcSize, path);
    }
    // Op code 0: this copy carries no operation in its error number.
    if (!result) FetchServerError(0);
    return result;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}
