// Download: remote files, selections and framework bundles into the local
// cache (the sysroot) or a named directory. A file is fetched only when the
// local copy is missing or differs in time or size; the local copy gets the
// remote time. Every name and link target the server sends is checked
// before it becomes a local path, so nothing lands outside the sysroot or
// the named destination.
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "client/RAClientBase.h"
#include "client/RADownloadAhead.h"
#include "client/RAListing.h"
#include "client/RALocalSnapshot.h"
#include "client/RAPartialFile.h"
#include "client/RAPaths.h"
#include "client/RATransferCallBacks.h"
#include "client/RAVirtualFileStream.h"
#include "common/FileMask.h"
#include "common/Text.h"
#include "platform/FileSystem.h"
#include "proxy/RAClientProxy.h"

namespace {

constexpr int64_t kBlockSize = 16384;        // while the listener hears of every block
constexpr int64_t kQuietBlockSize = 1 << 19;  // once it does not: fewer, larger writes
constexpr int32_t kListAll = 511;
constexpr int32_t kListFiles = 495;  // without directories
constexpr int32_t kListDirs = 16;

double AsDate(TTimeStamp ts) { return IsValidTimeStamp(ts) ? TimeStampToDateTime(ts) : 0.0; }

// Raised when the local file cannot be written, to tell it from other errors.
struct EWriteFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The relative path from directory fromDir to the file to (both absolute,
// local form).
std::string RelativeLocalPath(const std::string& fromDir, const std::string& to) {
  const char sep = ra::kLocalStyle.Separator;
  std::vector<std::string> from = text::Split(ra::ExcludeTrailingSeparator(fromDir), sep);
  std::vector<std::string> target = text::Split(to, sep);
  size_t common = 0;
  while (common < from.size() && common + 1 < target.size() && from[common] == target[common]) ++common;
  std::string result;
  for (size_t i = common; i < from.size(); ++i)
    if (!from[i].empty()) result += std::string("..") + sep;
  for (size_t i = common; i < target.size(); ++i) result += target[i] + (i + 1 < target.size() ? std::string(1, sep) : "");
  return result;
}

// The link file: the relative path in UTF-8 with a byte-order mark, no line end.
void WriteLinkFile(const std::string& path, const std::string& content) {
  std::string error;
  if (!platform::CreateDirs(ra::DirPart(path, ra::kLocalStyle), &error) &&
      !platform::DirExists(ra::DirPart(path, ra::kLocalStyle)))
    throw std::runtime_error(error);
  auto file = platform::TFileStream::Open(ra::MakeExtendedPath(path), platform::OpenMode::Create, &error);
  if (!file) throw std::runtime_error(error);
  const std::string bytes = "\xEF\xBB\xBF" + content;
  if (file->Write(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
    throw std::runtime_error(file->LastError());
}

}  // namespace

bool TRAClient::HasFrameworkFilter(const str& Path, str& Dir, str& Name, bool& AllFiles) {
  return ra::HasFrameworkFilter(Path, Dir, Name, AllFiles);
}

// One stat for the common case, none when the folder's snapshot knows the
// file: the time stamp and size of the local copy, false when there is none.
bool TRAClient::LocalCopyStamp(const str& Path, TTimeStamp& LastWriteTime, int64_t& Size, ra::TLocalSnapshot* Local) {
  if (FVirtualFile) return platform::FileExists(ra::MakeExtendedPath(Path)) && GetFileStamp(Path, LastWriteTime, Size);
  platform::FileInfo info;
  ra::TLocalSnapshot::TFound found = ra::TLocalSnapshot::TFound::Unknown;
  if (Local) {
    Local->Load(ra::DirPart(Path, ra::kLocalStyle));
    found = Local->Find(ra::FileNamePart(Path, ra::kLocalStyle), &info);
  }
  if (found == ra::TLocalSnapshot::TFound::No) return false;
  if (found == ra::TLocalSnapshot::TFound::Unknown && !platform::GetFileInfo(ra::MakeExtendedPath(Path), &info))
    return false;
  if (info.isDir) return false;
  Size = info.size;
  LastWriteTime = ra::LocalTimeStampOf(info.mtimeMs);
  if (FPlatform != "Win32" && FPlatform != "Win64") LastWriteTime = TruncateToSeconds(LastWriteTime);
  return true;
}

bool TRAClient::LocalPathOf(const str& DestDir, const str& RemotePath, bool NeedTranslation, bool IsFrameworkMain,
                            str& Local, str& Error) {
  const str sysRoot = GetSysRoot();
  if (!DestDir.empty()) {
    const str name = ra::FileNamePart(RemotePath);
    if (!ra::CheckRemoteName(name, &Error)) return false;
    Local = ra::ToLocalDestPath(sysRoot, ra::IncludeTrailingSeparator(DestDir) + name);
  } else if (!ra::ToSysRootPath(sysRoot, FSDKPath, ra::MapDrivePath(RemotePath), &Local, &Error)) {
    return false;
  }
  if (NeedTranslation) Local = ra::TbdToLocalName(Local, IsFrameworkMain);
  return true;
}

bool TRAClient::GetSingleFile(const str& DestDir, const str& RemotePath, TTimeStamp RemoteTime, int64_t Size,
                              bool NeedTranslation, const IFileListenerRef& Listener, bool IsFrameworkMain,
                              ra::TLocalSnapshot* Local, const str* LocalPath) {
  str local, error;
  const str sysRoot = GetSysRoot();
  if (LocalPath) {
    local = *LocalPath;
  } else if (!LocalPathOf(DestDir, RemotePath, NeedTranslation, IsFrameworkMain, local, error)) {
    SetError(error, errcause::kRaised);
    return Listener && Listener->ContinueOnError(ra::Printable(ra::FileNamePart(RemotePath)), FLastError);
  }
  const str localName = ra::FileNamePart(local, ra::kLocalStyle);

  TTimeStamp localTime;
  int64_t localSize = 0;
  if (LocalCopyStamp(local, localTime, localSize, Local)) {
    if (localTime == RemoteTime && localSize == Size) {
      if (Listener) Listener->UpToDate(localName);
      return true;
    }
    if (Listener && !Listener->Overwrite(localName, AsDate(localTime), localSize, AsDate(RemoteTime), Size))
      return true;
  }

  int64_t size = Size;
  std::unique_ptr<TStream> content;
  // The new content becomes L only when whole; until then L is untouched.
  ra::TPartialFile partial(local);
  try {
    if (FAhead) content = FAhead->TakeFile(RemotePath, RemoteTime, NeedTranslation, size);
    if (!content) content = FClientProxy->GetFile(RemotePath, RemoteTime.Date, RemoteTime.Time, size, NeedTranslation);
    if (!content) {
      FetchServerError(0);
      return Listener && Listener->ContinueOnError(ra::FileNamePart(RemotePath), FLastError);
    }
    const str dir = ra::DirPart(local, ra::kLocalStyle);
    const bool known = Local && Local->Dir() == dir;
    if (!(known && Local->DirExists()) && !platform::DirExists(ra::MakeExtendedPath(dir))) {
      if (!platform::CreateDirs(ra::MakeExtendedPath(dir), &error)) throw std::runtime_error(error);
    }
    if (known) Local->SetDirCreated();
    const str parent = sysRoot;
    const str relDir = dir.size() > sysRoot.size() ? dir.substr(sysRoot.size()) : str();
    if (Listener)
      partial.Announce([&] { Listener->PreCopy(parent, relDir, localName, size); },
                       [Listener, parent, relDir, localName, size] {
                         Listener->NotCopied(parent, relDir, localName, size);
                       });

    std::unique_ptr<TVirtualFileStream> vfile;
    if (FVirtualFile) {
      vfile = std::make_unique<TVirtualFileStream>(local, 1, FVirtualFile);
      if (!vfile->IsOpen()) throw EWriteFailed(text::Format("Cannot create file: %s", local.c_str()));
    } else if (!partial.Open(&error)) {
      throw EWriteFailed(error);
    }
    TStream* file = FVirtualFile ? static_cast<TStream*>(vfile.get()) : &partial.Stream();
    if (known) Local->Touch(localName);

    int32_t code = copycode::kCancelFile;
    int64_t copied = 0;
    bool reporting = Listener != nullptr;
    bool listenerStopped = false;
    std::vector<char> buffer(static_cast<size_t>(std::clamp(size, kBlockSize, kQuietBlockSize)));
    // Content of no announced size (0 or unknown) is capped; 0: no cap.
    const int64_t cap = size > 0 ? 0 : FLimits.UnsizedDownloadBytes;
    bool overCap = false;
    for (;;) {
      // Never more than the announced size: a server cannot fill the disk.
      const int64_t block = reporting ? kBlockSize : static_cast<int64_t>(buffer.size());
      int64_t want = size > 0 ? std::min(block, size - copied) : block;
      if (cap > 0) want = std::min(want, cap - copied + 1);  // one byte past the cap tells
      const int64_t n = want > 0 ? content->Read(buffer.data(), want) : 0;
      if (cap > 0 && n > cap - copied) {
        overCap = true;
        break;
      }
      if (n > 0 || (n == 0 && size == 0)) {
        if (n > 0 && file->Write(buffer.data(), n) != n) {
          const str why = vfile ? str() : partial.Stream().LastError();
          throw EWriteFailed(!why.empty() ? why : text::Format("Cannot write file: %s", local.c_str()));
        }
        copied += n;
        code = copycode::kGoOn;
        if (reporting) {
          int32_t answer;
          if (FAllowPartialCopy) {
            file->Seek(0, SeekOrigin::Begin);
            answer = Listener->BytesCopied(parent, relDir, localName, size, copied, file);
            file->Seek(copied, SeekOrigin::Begin);
          } else {
            answer = Listener->BytesCopied(parent, relDir, localName, size, copied, nullptr);
          }
          code = answer;
          if (answer == copycode::kGoOnQuietly) {
            code = copycode::kGoOn;
            reporting = false;
          } else if (answer != copycode::kGoOn) {
            listenerStopped = true;
            break;
          }
        }
      }
      if (n <= 0 || copied == size) break;
    }
    const bool cancelled = code == copycode::kCancelFile || overCap;
    const bool incomplete = !listenerStopped && copied < size;
    content.reset();
    if (cancelled || incomplete) {
      partial.Discard();
      if (vfile) {
        vfile.reset();
        platform::RemoveFile(ra::MakeExtendedPath(local), &error);
      }
    }
    if (overCap) {
      SetError(text::Format("Content of unannounced size exceeds the limit of %lld MiB (%s) for file: %s",
                            static_cast<long long>(cap >> 20), ra::kUnsizedDownloadVariable, RemotePath.c_str()),
               errcause::kRaised);
      return Listener && Listener->ContinueOnError(ra::FileNamePart(RemotePath), FLastError);
    }
    if (incomplete) {
      // A non-empty file whose content did not arrive is a failed file.
      SetError(text::Format(copied == 0 ? "No content received for file: %s"
                                        : "Incomplete content received for file: %s",
                            RemotePath.c_str()),
               errcause::kRaised);
      return Listener && Listener->ContinueOnError(ra::FileNamePart(RemotePath), FLastError);
    }
    if (cancelled) return true;
    // The remote time goes on the open file before it takes the real name.
    int64_t epochMs = 0;
    const bool stamp = ra::EpochMsOf(RemoteTime, &epochMs);
    if (vfile) {
      vfile.reset();
      if (stamp) platform::SetFileTime(ra::MakeExtendedPath(local), epochMs, &error);
      partial.Commit(&error);
      return true;
    }
    if (stamp) partial.Stream().SetTime(epochMs, &error);
    if (!partial.Commit(&error)) throw EWriteFailed(error);
    return true;
  } catch (const EWriteFailed& e) {
    partial.Discard();
    SetError(e.what(), errcause::kRaised);
    if (platform::FreeDiskSpace(ra::DirPart(local, ra::kLocalStyle)) == 0) FLastError = "Disk full";
    return false;
  } catch (const std::exception& e) {
    partial.Discard();
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}

namespace {

// The calls a folder asked ahead are dropped when its walk ends.
class TAheadFolder {
 public:
  explicit TAheadFolder(TDownloadAhead* ahead) : FAhead(ahead), FId(ahead ? ahead->BeginFolder() : 0) {}
  ~TAheadFolder() {
    if (FAhead) FAhead->EndFolder(FId);
  }
  TAheadFolder(const TAheadFolder&) = delete;
  TAheadFolder& operator=(const TAheadFolder&) = delete;
  uint64_t Id() const { return FId; }

 private:
  TDownloadAhead* FAhead;
  uint64_t FId;
};

// The calls sent ahead live as long as the outermost download.
class TAheadScope {
 public:
  TAheadScope(std::unique_ptr<TDownloadAhead>& slot, TServerMethodsClient& proxy, bool remote) : FSlot(slot) {
    if (FSlot || !remote) return;
    FSlot = std::make_unique<TDownloadAhead>(proxy);
    FOwner = true;
  }
  ~TAheadScope() {
    if (FOwner) FSlot.reset();
  }
  TAheadScope(const TAheadScope&) = delete;
  TAheadScope& operator=(const TAheadScope&) = delete;

 private:
  std::unique_ptr<TDownloadAhead>& FSlot;
  bool FOwner = false;
};

}  // namespace

// An entry whose name cannot become a local name fails on its own: the
// listener decides whether the rest of the listing goes on.
bool TRAClient::SkipRefusedEntry(const ra::TRemoteEntry& Entry, const IFileListenerRef& Listener) {
  SetError(Entry.Refused, errcause::kRaised);
  return Listener && Listener->ContinueOnError(ra::Printable(Entry.Name), FLastError);
}

void TRAClient::AskAhead(uint64_t Folder, const str& DestDir, const ra::TRemoteListing& Listing, size_t& Next,
                         bool IncludeSubDir, const json& FilterList, ra::TLocalSnapshot& Local,
                         std::vector<TPlannedFile>& Plan) {
  const str dir = ra::NormalizeDir(Listing.Dir);
  for (; Next < Listing.Entries.size(); ++Next) {
    const ra::TRemoteEntry& entry = Listing.Entries[Next];
    const str child = dir + entry.Name;
    if (!entry.Refused.empty()) continue;  // its turn fails it
    if (entry.IsDirectory()) {
      if (IncludeSubDir && !FAhead->AskListing(Folder, child, kListAll, FilterList)) break;
      continue;
    }
    TPlannedFile& plan = Plan[Next];
    str error;
    if (plan.Local.empty() && !LocalPathOf(DestDir, child, entry.NeedTranslation, false, plan.Local, error))
      continue;  // its turn says why
    TTimeStamp localTime;
    int64_t localSize = 0;
    plan.Current = LocalCopyStamp(plan.Local, localTime, localSize, &Local) && localTime == entry.Time &&
                   localSize == entry.Size;
    if (!plan.Current && !FAhead->AskFile(Folder, child, entry.Time, entry.Size, entry.NeedTranslation)) break;
  }
  FAhead->Flush();
}

bool TRAClient::GetDirectory(const str& DestDir, const str& RemoteDir, bool IncludeSubDir,
                             const IFileIterationRef& Filter, const IFileListenerRef& Listener,
                             const json& FilterList) {
  try {
    const str destDir = DestDir.empty() ? DestDir : ra::IncludeTrailingSeparator(DestDir);
    const int32_t attr = IncludeSubDir ? kListAll : kListFiles;
    json answer;
    if (!FAhead || !FAhead->TakeListing(RemoteDir, attr, FilterList, &answer))
      answer = FClientProxy->ListFilesEx(RemoteDir, attr, FilterList);
    if (answer.is_null()) {
      FetchServerError(0);
      return false;
    }
    ra::TRemoteListing listing;
    str error;
    if (!ra::ParseRemoteListing(answer, true, &listing, &error)) {
      SetError(error, errcause::kRaised);
      return false;
    }
    answer = nullptr;
    if (listing.Dir.empty()) listing.Dir = RemoteDir;
    const str& dir = listing.Dir;
    // Ahead only without a filter: its questions keep their order.
    const bool ahead = FAhead && !Filter;
    TAheadFolder folder(ahead ? FAhead.get() : nullptr);
    ra::TLocalSnapshot local;
    std::vector<TPlannedFile> plan(ahead ? listing.Entries.size() : 0);
    size_t next = 0;
    bool result = true;
    for (size_t i = 0; i < listing.Entries.size(); ++i) {
      const ra::TRemoteEntry& entry = listing.Entries[i];
      if (ahead) {
        next = std::max(next, i);
        AskAhead(folder.Id(), destDir, listing, next, IncludeSubDir, FilterList, local, plan);
      }
      int32_t flags = 0;
      int32_t code = Filter ? Filter->Accept(dir, entry.Name, entry.IsDirectory(), flags) : acceptcode::kTake;
      if (code == acceptcode::kStopDir) break;
      if (code != acceptcode::kTake) continue;
      const str child = ra::NormalizeDir(dir) + entry.Name;
      if (!entry.Refused.empty())
        result = SkipRefusedEntry(entry, Listener);
      else if (entry.IsDirectory())
        result = GetDirectory(destDir.empty() ? destDir : destDir + entry.Name, child, IncludeSubDir, Filter,
                              Listener, FilterList);
      else if (ahead && plan[i].Current && !local.Touched(ra::FileNamePart(plan[i].Local, ra::kLocalStyle))) {
        result = true;  // found up to date ahead
        if (Listener) Listener->UpToDate(ra::FileNamePart(plan[i].Local, ra::kLocalStyle));
      } else
        result = GetSingleFile(destDir, child, entry.Time, entry.Size, entry.NeedTranslation, Listener, false,
                               &local, ahead && !plan[i].Local.empty() ? &plan[i].Local : nullptr);
      if (!result) break;
    }
    return result;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    return false;
  }
}

bool TRAClient::GetNamedFile(const str& DestDir, const str& Path, const IFileListenerRef& Listener) {
  str path = Path;
  int32_t date = 0, time = 0, attr = 0;
  int64_t size = 0;
  bool translation = false;
  if (FClientProxy->FileExists(path, date, time, size, attr, translation))
    return GetSingleFile(DestDir, ra::NormalizePath(path), TTimeStamp{date, time}, size, translation, Listener,
                         false);
  SetError(text::Format("File does not exist: %s", Path.c_str()), errcause::kFileMissing);
  return Listener && Listener->ContinueOnError(ra::FileNamePart(ra::NormalizePath(Path)), FLastError);
}

namespace {

// ClearResources after a download; its failure changes nothing.
void ClearServerResources(TServerMethodsClient& proxy) {
  try {
    proxy.ClearResources();
  } catch (const std::exception&) {
  }
}

}  // namespace

// One download: a batch for the virtual files, the calls sent ahead, its
// failure recorded, and the server's resources cleared afterwards.
bool TRAClient::RunDownload(const std::function<bool()>& Steps) {
  bool result = false;
  try {
    TVirtualBatch batch(FVirtualFile.get());
    TAheadScope ahead(FAhead, *FClientProxy, FConnection != nullptr);
    result = Steps();
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
    result = false;
  }
  ClearServerResources(*FClientProxy);
  return result;
}

bool TRAClient::GetFile(const str& DestDir, const str& Path, const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  return RunDownload([&] {
    const str destDir = ra::NormalizeLocalPath(DestDir);
    str dir;
    bool includeSubDir = false;
    json filterList;
    if (HasFileFilter(Path, dir, includeSubDir, filterList))
      return GetDirectory(destDir, dir, includeSubDir, nullptr, Listener, filterList);
    return GetNamedFile(destDir, Path, Listener);
  });
}

bool TRAClient::GetFiles(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const str& FileMask,
                         const IFileIterationRef& Filter, const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  return RunDownload([&] {
    const str destDir = ra::NormalizeLocalPath(DestDir);
    if (IncludeSubDir || FileMask.empty() || FileMask.find('*') != str::npos) {
      json filterList = nullptr;
      if (!FileMask.empty() && FileMask != "*" && FileMask != "*.*") filterList = json::array({FileMask});
      return GetDirectory(destDir, ra::NormalizePath(SrcDir), IncludeSubDir, Filter, Listener, filterList);
    }
    return GetNamedFile(destDir, ra::NormalizeDir(SrcDir) + FileMask, Listener);
  });
}

bool TRAClient::GetFrameworkFiles(const str& SrcDir, const str& Name, bool AllFiles, const IFileIterationRef& Filter,
                                  const IFileListenerRef& Listener) {
  if (!FConnected) return false;
  if (Name.empty()) {
    SetError("Invalid framework", errcause::kInvalidFramework);
    return false;
  }
  return RunDownload([&] {
    const str framework = ra::NormalizeDir(SrcDir) + Name + ".framework";
    bool result = GetFramework(framework, Name, Filter, Listener);
    if (AllFiles && result) result = GetDirectory(str(), framework, true, Filter, Listener, nullptr);
    return result;
  });
}

bool TRAClient::GetFramework(const str& Framework, const str& Name, const IFileIterationRef& Filter,
                             const IFileListenerRef& Listener) {
  const str headers = Framework + "\\Headers";
  str main = Framework + "\\" + Name;
  str target;
  bool stub = false;
  bool found = FClientProxy->GetSymLinkTargetPath(main, target);
  if (!found) {
    main += ".tbd";
    found = FClientProxy->GetSymLinkTargetPath(main, target);
    stub = found;
  }
  if (!found) {
    GetDirectory(str(), headers, true, Filter, Listener, nullptr);
    return true;
  }

  str error;
  if (target != main) {
    if (!ra::CheckLinkTarget(target, &error)) throw std::runtime_error(error);
    str linkFile, targetLocal;
    if (!ra::ToSysRootPath(GetSysRoot(), FSDKPath, ra::MapDrivePath(main), &linkFile, &error) ||
        !ra::ToSysRootPath(GetSysRoot(), FSDKPath, ra::MapDrivePath(target), &targetLocal, &error))
      throw std::runtime_error(error);
    if (stub) linkFile.resize(linkFile.size() - 4);
    linkFile += ".lnk";
    targetLocal = ra::TbdToLocalName(targetLocal, true);
    WriteLinkFile(linkFile, RelativeLocalPath(ra::DirPart(linkFile, ra::kLocalStyle), targetLocal));
    main = target;
  }

  int32_t date = 0, time = 0, attr = 0;
  int64_t size = 0;
  bool translation = false;
  str probe = main;
  if (!FClientProxy->FileExists(probe, date, time, size, attr, translation)) {
    SetError(text::Format("File does not exist: %s", main.c_str()), errcause::kFileMissing);
    return false;
  }
  if (!GetSingleFile(str(), ra::NormalizePath(main), TTimeStamp{date, time}, size, translation, Listener, true))
    return false;

  str libraries;
  if (FClientProxy->GetSymLinkTargetPath(Framework + "\\Libraries", libraries))
    GetDirectory(str(), libraries, true, Filter, Listener, nullptr);
  if (stub)
    GetDirectory(str(), Framework, false, std::make_shared<TFrameworkFileIterationAdapter>(Name + ".tbd", Filter),
                 Listener, json::array({"*.tbd"}));
  else
    GetDirectory(str(), Framework, false, Filter, Listener, json::array({"*.dylib"}));
  GetDirectory(str(), headers, true, Filter, Listener, nullptr);

  bool result = true;
  json answer = FClientProxy->ListFiles(Framework + "\\Frameworks", kListDirs, false);
  ra::TRemoteListing nested;
  if (answer.is_null() || !ra::ParseRemoteListing(answer, false, &nested, &error)) return result;
  for (const ra::TRemoteEntry& entry : nested.Entries) {
    if (!entry.Refused.empty() || !MatchesMask(entry.Name, "*.framework")) continue;
    int32_t flags = 0;
    int32_t code = Filter ? Filter->Accept(nested.Dir, entry.Name, true, flags) : acceptcode::kTake;
    size_t at = entry.Name.find(".framework", 1);
    if (code != acceptcode::kTake || at == str::npos) continue;
    result = GetFramework(ra::NormalizeDir(nested.Dir) + entry.Name, entry.Name.substr(0, at), Filter, Listener);
    if (!result) break;
  }
  return result;
}
