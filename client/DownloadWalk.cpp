/*
 * Downloads remote files and folder trees to local paths, skipping a file whose local copy has the
 * listed time and size and letting the listener decide about overwrites and failures. Directory
 * lists a folder and walks its entries through Entry, which recurses into sub-folders; a single
 * file goes through PlacedFile or SingleFile to Fetch. When FAhead exists and no filter is given,
 * file contents and sub-folder listings are requested from TDownloadAhead before their turn:
 * FWalking stacks the folders being walked, and FReady holds up to 64 early-listed sub-folders
 * until their walk takes them. Errors are stored in FError, and ContinueOnError decides whether
 * the walk goes on.
 */
#include "client/DownloadWalk.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "client/FileDownload.h"
#include "client/LocalStamp.h"
#include "client/RADownloadAhead.h"
#include "client/RAListing.h"
#include "client/RALocalSnapshot.h"
#include "client/RAPaths.h"
#include "common/Text.h"
#include "platform/FileSystem.h"
#include "proxy/RAClientProxy.h"

using json = nlohmann::json;

namespace {

// Attribute values passed to ListFilesEx: the first when sub-folders are walked, the second when
// only files are wanted.
constexpr int32_t kListAll = 511;
constexpr int32_t kListFiles = 495;  // without directories

// Invalid stamps reach the listener as 0.0 rather than as a converted date.
double AsDate(TTimeStamp ts) { return IsValidTimeStamp(ts) ? TimeStampToDateTime(ts) : 0.0; }

// Sub-folders made ready ahead of their walk, at most (their listings and
// local snapshots are held).
constexpr size_t kMaxReadyFolders = 64;

}  // namespace

// Next and NextListing index Listing.Entries. Plan is sized to one slot per entry only in
// StartAhead, so it is read only while Ahead is set.
struct TDownloadWalk::TFolder {
  TFolder(std::string destDir, bool includeSubDir, const json& filterList)
      : DestDir(std::move(destDir)), IncludeSubDir(includeSubDir), FilterList(filterList) {}

  std::string DestDir;  // "" or with a trailing separator
  bool IncludeSubDir;
  json FilterList;
  ra::TRemoteListing Listing;
  ra::TLocalSnapshot Local;
  bool Ahead = false;  // calls for its entries are sent ahead
  uint64_t AheadId = 0;
  size_t Next = 0;                 // the first entry not yet seen to ahead
  size_t NextListing = 0;          // the first entry not yet looked at for its sub-folder's listing
  std::vector<TPlannedFile> Plan;  // per entry, when sending ahead
};

namespace {

// The remote path and the destination of entry name of a folder.
std::string SubRemoteDir(const ra::TRemoteListing& listing, const std::string& name) {
  return ra::NormalizeDir(listing.Dir) + name;
}
// An empty destination stays empty so sub-folders also map through SysRoot in LocalPathOf.
// Otherwise DestDir already ends in a separator, so "out/" plus "lib" gives "out/lib", and
// MakeFolder adds the separator back.
std::string SubDestDir(const std::string& destDir, const std::string& name) {
  return destDir.empty() ? destDir : destDir + name;
}
// The same remote folder listed with another sub-folder flag or filter list gets another key, e.g.
// "a/b|1|[]" versus "a/b|0|[]".
std::string ReadyKey(const std::string& remoteDir, bool includeSubDir, const json& filterList) {
  return remoteDir + (includeSubDir ? "|1|" : "|0|") + filterList.dump();
}

}  // namespace

// A folder walked with calls ahead: on the walk's stack while it lasts;
// its untaken calls are dropped when it ends.
class TDownloadWalk::TWalking {
 public:
  // Only ahead folders are pushed. Walks nest, so the destructor pops the folder its constructor
  // pushed, drops that folder's untaken calls, and empties FReady when the outermost ahead walk
  // ends.
  TWalking(TDownloadWalk& walk, TFolder& folder) : FWalk(walk), FFolder(folder) {
    if (FFolder.Ahead) FWalk.FWalking.push_back(&FFolder);
  }
  ~TWalking() {
    if (!FFolder.Ahead) return;
    FWalk.FWalking.pop_back();
    FWalk.FAhead->EndFolder(FFolder.AheadId);
    if (FWalk.FWalking.empty()) FWalk.FReady.clear();  // a walk's plans end with it
  }
  TWalking(const TWalking&) = delete;
  TWalking& operator=(const TWalking&) = delete;

 private:
  TDownloadWalk& FWalk;
  TFolder& FFolder;
};

// FAhead exists only when SendAhead is set; every ahead path below checks it or runs only for
// folders that StartAhead marked.
TDownloadWalk::TDownloadWalk(TServerMethodsClient& proxy, TDownloadSetup setup, IFileListenerRef listener,
                             ra::TErrorSlot error)
    : FProxy(proxy), FSetup(std::move(setup)), FListener(std::move(listener)), FError(error) {
  if (FSetup.SendAhead) FAhead = std::make_unique<TDownloadAhead>(proxy);
}

TDownloadWalk::~TDownloadWalk() = default;

// Without a listener a failed file stops the walk.
bool TDownloadWalk::FileFailed(const std::string& shownName) {
  return FListener && FListener->ContinueOnError(shownName, FError.Text);
}

// Two modes. With a destination folder, only the checked file name is kept and joined to it.
// Without one, the whole remote path is mapped under SysRoot and SDKPath. Entries needing
// translation get their local name from TbdToLocalName.
bool TDownloadWalk::LocalPathOf(const std::string& destDir, const TRemoteFile& remote, bool frameworkMain,
                                std::string* local, std::string* error) {
  std::string path;
  if (!destDir.empty()) {
    const std::string name = ra::FileNamePart(remote.Path);
    if (!ra::CheckRemoteName(name, error)) return false;
    path = ra::ToLocalDestPath(FSetup.SysRoot(), ra::IncludeTrailingSeparator(destDir) + name);
  } else if (!ra::ToSysRootPath(FSetup.SysRoot(), FSetup.SDKPath, ra::MapDrivePath(remote.Path), &path, error)) {
    return false;
  }
  *local = remote.NeedTranslation ? ra::TbdToLocalName(path, frameworkMain) : path;
  return true;
}

// One stat for the common case, none when the folder's snapshot knows the file.
bool TDownloadWalk::LocalCopyStamp(const std::string& path, TTimeStamp* time, int64_t* size,
                                   ra::TLocalSnapshot* snapshot) {
  // A virtual-file setup never consults the snapshot and always asks the file system.
  if (FSetup.VirtualFile)
    return platform::FileExists(ra::MakeExtendedPath(path)) &&
           ra::LocalFileStamp(path, FSetup.Platform, FSetup.VirtualFile.get(), time, size);
  platform::FileInfo info;
  // Unknown, which also covers a null snapshot, falls back to one GetFileInfo. No means the
  // snapshot knows the file is absent, so no stat is made. A directory at the path counts as no
  // local copy.
  ra::TLocalSnapshot::TFound found = ra::TLocalSnapshot::TFound::Unknown;
  if (snapshot) {
    snapshot->Load(ra::DirPart(path, ra::kLocalStyle));
    found = snapshot->Find(ra::FileNamePart(path, ra::kLocalStyle), &info);
  }
  if (found == ra::TLocalSnapshot::TFound::No) return false;
  if (found == ra::TLocalSnapshot::TFound::Unknown && !platform::GetFileInfo(ra::MakeExtendedPath(path), &info))
    return false;
  if (info.isDir) return false;
  *size = info.size;
  *time = TimeForPlatform(ra::LocalTimeStampOf(info.mtimeMs), FSetup.Platform);
  return true;
}

// A path that cannot be built is recorded in FError, and the listener decides whether the walk
// continues.
bool TDownloadWalk::PlacedFile(const std::string& destDir, const TRemoteFile& remote, bool frameworkMain,
                               ra::TLocalSnapshot* snapshot) {
  std::string local, error;
  if (!LocalPathOf(destDir, remote, frameworkMain, &local, &error)) {
    FError.Set(error, errcause::kRaised);
    return FileFailed(ra::Printable(ra::FileNamePart(remote.Path)));
  }
  return SingleFile(remote, local, snapshot);
}

// A matching time and size reports UpToDate. A differing copy the listener declines to overwrite
// also returns true, so a skip is not a failure. A missing copy, or no listener, leads to Fetch.
bool TDownloadWalk::SingleFile(const TRemoteFile& remote, const std::string& local, ra::TLocalSnapshot* snapshot) {
  const std::string name = ra::FileNamePart(local, ra::kLocalStyle);
  TTimeStamp localTime;
  int64_t localSize = 0;
  if (LocalCopyStamp(local, &localTime, &localSize, snapshot)) {
    if (localTime == remote.Time && localSize == remote.Size) {
      if (FListener) FListener->UpToDate(name);
      return true;
    }
    if (FListener && !FListener->Overwrite(name, AsDate(localTime), localSize, AsDate(remote.Time), remote.Size))
      return true;
  }
  return Fetch(remote, local, snapshot);
}

// A null stream fetches the server's error and asks the listener. An exception while asking
// returns false without consulting the listener.
bool TDownloadWalk::Fetch(const TRemoteFile& remote, const std::string& local, ra::TLocalSnapshot* snapshot) {
  TFileDownload file(FSetup, FListener, FError, remote, local, snapshot);
  std::unique_ptr<TStream> content;
  int64_t size = remote.Size;
  try {
    content = AskContent(remote, &size);
    if (!content) {
      ra::FetchServerError(FProxy, FError, 0);
      return FileFailed(ra::FileNamePart(remote.Path));
    }
  } catch (const std::exception& e) {
    FError.Set(e.what(), errcause::kRaised);
    return false;
  }
  return file.Run(std::move(content), size);
}

// A stream already requested ahead is used first; only when TakeFile gives none is the file
// requested directly.
std::unique_ptr<TStream> TDownloadWalk::AskContent(const TRemoteFile& remote, int64_t* size) {
  std::unique_ptr<TStream> content;
  if (FAhead) content = FAhead->TakeFile(remote.Path, remote.Time, remote.NeedTranslation, *size);
  if (!content)
    content = FProxy.GetFile(remote.Path, remote.Time.Date, remote.Time.Time, *size, remote.NeedTranslation);
  return content;
}

json TDownloadWalk::AskListing(const std::string& dir, int32_t attr, const json& filterList) {
  json answer;
  if (FAhead && FAhead->TakeListing(dir, attr, filterList, &answer)) return answer;
  return FProxy.ListFilesEx(dir, attr, filterList);
}

// FileExists may rewrite found, and the normalized found path is the one downloaded. A missing
// file is reported under the requested name.
bool TDownloadWalk::NamedFile(const std::string& destDir, const std::string& path) {
  std::string found = path;
  int32_t date = 0, time = 0, attr = 0;
  int64_t size = 0;
  bool translation = false;
  if (FProxy.FileExists(found, date, time, size, attr, translation))
    return PlacedFile(destDir, TRemoteFile{ra::NormalizePath(found), TTimeStamp{date, time}, size, translation},
                      false);
  FError.Set(text::Format("File does not exist: %s", path.c_str()), errcause::kFileMissing);
  return FileFailed(ra::FileNamePart(ra::NormalizePath(path)));
}

// When the parsed listing names no directory, the requested remoteDir stands in, so SubRemoteDir
// still has a base.
std::unique_ptr<TDownloadWalk::TFolder> TDownloadWalk::MakeFolder(const std::string& destDir,
                                                                 const std::string& remoteDir, bool includeSubDir,
                                                                 const json& filterList, const json& answer,
                                                                 std::string* error) {
  auto folder = std::make_unique<TFolder>(destDir.empty() ? destDir : ra::IncludeTrailingSeparator(destDir),
                                          includeSubDir, filterList);
  if (!ra::ParseRemoteListing(answer, true, &folder->Listing, error)) return nullptr;
  if (folder->Listing.Dir.empty()) folder->Listing.Dir = remoteDir;
  return folder;
}

// Listing requests for the folder's sub-folders go out at once, as far as AskListing accepts them.
void TDownloadWalk::StartAhead(TFolder& folder) {
  folder.Ahead = true;
  folder.AheadId = FAhead->BeginFolder();
  folder.Plan.resize(folder.Listing.Entries.size());
  AskSubListings(folder);
}

// The folder is removed from FReady so it is walked only once.
std::unique_ptr<TDownloadWalk::TFolder> TDownloadWalk::TakeReadyFolder(const std::string& remoteDir,
                                                                       bool includeSubDir, const json& filterList) {
  auto it = FReady.find(ReadyKey(remoteDir, includeSubDir, filterList));
  if (it == FReady.end()) return nullptr;
  std::unique_ptr<TFolder> folder = std::move(it->second);
  FReady.erase(it);
  return folder;
}

// StartTree is called only when no ahead folder is being walked, that is, for the outermost tree.
bool TDownloadWalk::Directory(const std::string& destDir, const std::string& remoteDir, bool includeSubDir,
                              const IFileIterationRef& filter, const json& filterList) {
  try {
    // Ahead only without a filter: its questions keep their order.
    std::unique_ptr<TFolder> folder;
    if (FAhead && !filter && FWalking.empty()) FAhead->StartTree();
    if (FAhead && !filter) folder = TakeReadyFolder(remoteDir, includeSubDir, filterList);
    if (!folder) {
      const int32_t attr = includeSubDir ? kListAll : kListFiles;
      json answer = AskListing(remoteDir, attr, filterList);
      if (answer.is_null()) {
        ra::FetchServerError(FProxy, FError, 0);
        return false;
      }
      std::string error;
      folder = MakeFolder(destDir, remoteDir, includeSubDir, filterList, answer, &error);
      if (!folder) {
        FError.Set(error, errcause::kRaised);
        return false;
      }
      if (FAhead && !filter) StartAhead(*folder);
    }
    // Constructed after the folder is ready so it is on FWalking before AskAheadAll runs in the
    // loop.
    TWalking walking(*this, *folder);
    for (size_t i = 0; i < folder->Listing.Entries.size(); ++i) {
      const ra::TRemoteEntry& entry = folder->Listing.Entries[i];
      // A sub-folder entry moves Next past itself, because its own walk asks for its listing. Any
      // other entry moves Next to at least i, so AskAheadAll resumes no earlier than the current
      // entry.
      if (folder->Ahead && entry.IsDirectory() && entry.Refused.empty()) {
        folder->Next = std::max(folder->Next, i + 1);  // its own walk asks for it
        AskSubListings(*folder);  // the listings of the folders after it, as far as the window allows
      } else if (folder->Ahead) {
        folder->Next = std::max(folder->Next, i);
        AskAheadAll();
      }
      int32_t flags = 0;
      const int32_t code =
          filter ? filter->Accept(folder->Listing.Dir, entry.Name, entry.IsDirectory(), flags) : acceptcode::kTake;
      // kStopDir ends only this folder with success. Codes other than kTake skip the entry.
      if (code == acceptcode::kStopDir) break;
      // A failed entry ends this folder and, through the returns, every enclosing walk.
      if (code == acceptcode::kTake && !Entry(*folder, i, filter)) return false;
    }
    return true;
  } catch (const std::exception& e) {
    FError.Set(e.what(), errcause::kRaised);
    return false;
  }
}

bool TDownloadWalk::Entry(TFolder& folder, size_t i, const IFileIterationRef& filter) {
  const ra::TRemoteEntry& entry = folder.Listing.Entries[i];
  // An entry whose name cannot become a local name fails on its own: the
  // listener decides whether the rest of the listing goes on.
  if (!entry.Refused.empty()) {
    FError.Set(entry.Refused, errcause::kRaised);
    return FileFailed(ra::Printable(entry.Name));
  }
  const std::string child = SubRemoteDir(folder.Listing, entry.Name);
  if (entry.IsDirectory())
    return Directory(SubDestDir(folder.DestDir, entry.Name), child, folder.IncludeSubDir, filter, folder.FilterList);
  const TRemoteFile remote{child, entry.Time, entry.Size, entry.NeedTranslation};
  // A non-empty plan path means AskAhead already placed the file. If it was not current, or the
  // snapshot shows it was touched since, SingleFile checks again; otherwise it is reported up to
  // date without a stat.
  if (folder.Ahead && !folder.Plan[i].Local.empty()) {
    const TPlannedFile& plan = folder.Plan[i];
    const std::string name = ra::FileNamePart(plan.Local, ra::kLocalStyle);
    if (!plan.Current || folder.Local.Touched(name)) return SingleFile(remote, plan.Local, &folder.Local);
    if (FListener) FListener->UpToDate(name);  // found up to date ahead
    return true;
  }
  return PlacedFile(folder.DestDir, remote, false, &folder.Local);
}

// Innermost folder first: the loop stops at the first folder not fully seen to, so outer folders
// never get calls ahead of an inner folder's unfinished entries.
void TDownloadWalk::AskAheadAll() {
  for (auto it = FWalking.rbegin(); it != FWalking.rend(); ++it)
    if (!AskAhead(**it)) break;
  FAhead->Flush();
}

// Returns true only when every entry from Next on is seen to, and false as soon as the ahead
// window refuses a request. After the first sub-folder without a ready listing, Next stops
// advancing and later sub-folders are not entered, but later files are still planned. Their
// non-empty plan keeps them from being asked twice.
bool TDownloadWalk::AskAhead(TFolder& folder) {
  bool seen = true;  // every entry before i is seen to
  for (size_t i = folder.Next; i < folder.Listing.Entries.size(); ++i) {
    const ra::TRemoteEntry& entry = folder.Listing.Entries[i];
    if (!entry.Refused.empty()) {  // its turn fails it
    } else if (entry.IsDirectory()) {
      bool full = false;
      TFolder* sub = folder.IncludeSubDir ? ReadySubFolder(folder, i, &full) : nullptr;
      if (full) return false;
      // The sub-folder's calls come before the rest of this folder's.
      if (folder.IncludeSubDir && !sub) seen = false;
      else if (sub && seen && !AskAhead(*sub)) return false;
    } else if (folder.Plan[i].Local.empty()) {
      TPlannedFile& plan = folder.Plan[i];
      const std::string child = SubRemoteDir(folder.Listing, entry.Name);
      const TRemoteFile remote{child, entry.Time, entry.Size, entry.NeedTranslation};
      std::string error;
      if (!LocalPathOf(folder.DestDir, remote, false, &plan.Local, &error)) {
        // Entry then goes through PlacedFile, which builds the path again and reports the error.
        plan.Local.clear();  // its turn says why
      } else {
        TTimeStamp localTime;
        int64_t localSize = 0;
        // A current local copy needs no request; its plan keeps Current set.
        plan.Current = LocalCopyStamp(plan.Local, &localTime, &localSize, &folder.Local) &&
                       localTime == entry.Time && localSize == entry.Size;
        if (!plan.Current &&
            !FAhead->AskFile(folder.AheadId, child, entry.Time, entry.Size, entry.NeedTranslation)) {
          plan.Local.clear();  // looked at again next time
          return false;
        }
      }
    }
    if (seen) folder.Next = i + 1;
  }
  return seen;
}

// A stored entry may be null after a failed listing; the caller then treats the sub-folder as
// unready. When FReady already holds 64 entries, null ones included, or the listing has not
// arrived, the listing is requested, and full is set only if that request is refused.
TDownloadWalk::TFolder* TDownloadWalk::ReadySubFolder(TFolder& folder, size_t i, bool* full) {
  const ra::TRemoteEntry& entry = folder.Listing.Entries[i];
  const std::string remoteDir = SubRemoteDir(folder.Listing, entry.Name);
  const std::string key = ReadyKey(remoteDir, folder.IncludeSubDir, folder.FilterList);
  if (auto it = FReady.find(key); it != FReady.end()) return it->second.get();
  json answer;
  if (FReady.size() >= kMaxReadyFolders || !FAhead->ListingArrived(remoteDir, kListAll, folder.FilterList)) {
    *full = !FAhead->AskListing(folder.AheadId, remoteDir, kListAll, folder.FilterList);
    return nullptr;
  }
  // A listing that failed or cannot be read stays unready: its turn asks
  // again the ordinary way and reports it.
  std::unique_ptr<TFolder> sub;
  std::string error;
  if (FAhead->TakeListing(remoteDir, kListAll, folder.FilterList, &answer))
    sub = MakeFolder(SubDestDir(folder.DestDir, entry.Name), remoteDir, true, folder.FilterList, answer, &error);
  if (sub) StartAhead(*sub);
  // A null result is stored too, so this listing is not taken or parsed again here.
  return (FReady[key] = std::move(sub)).get();
}

// NextListing moves past each sub-folder asked for; a refusal stops the loop at that entry, so the
// next call asks for it again.
void TDownloadWalk::AskSubListings(TFolder& folder) {
  if (!folder.IncludeSubDir) return;
  const std::string dir = ra::NormalizeDir(folder.Listing.Dir);
  for (; folder.NextListing < folder.Listing.Entries.size(); ++folder.NextListing) {
    const ra::TRemoteEntry& entry = folder.Listing.Entries[folder.NextListing];
    if (!entry.IsDirectory() || !entry.Refused.empty()) continue;
    if (!FAhead->AskListing(folder.AheadId, dir + entry.Name, kListAll, folder.FilterList)) break;
  }
  FAhead->Flush();
}
