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

constexpr int32_t kListAll = 511;
constexpr int32_t kListFiles = 495;  // without directories

double AsDate(TTimeStamp ts) { return IsValidTimeStamp(ts) ? TimeStampToDateTime(ts) : 0.0; }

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

}  // namespace

struct TDownloadWalk::TFolder {
  TFolder(std::string destDir, bool includeSubDir, const json& filterList)
      : DestDir(std::move(destDir)), IncludeSubDir(includeSubDir), FilterList(filterList) {}

  std::string DestDir;  // "" or with a trailing separator
  bool IncludeSubDir;
  const json& FilterList;
  ra::TRemoteListing Listing;
  ra::TLocalSnapshot Local;
  bool Ahead = false;  // calls for its entries are sent ahead
  uint64_t AheadId = 0;
  size_t Next = 0;                 // the first entry not yet considered for sending ahead
  std::vector<TPlannedFile> Plan;  // per entry, when sending ahead
};

TDownloadWalk::TDownloadWalk(TServerMethodsClient& proxy, TDownloadSetup setup, IFileListenerRef listener,
                             ra::TErrorSlot error)
    : FProxy(proxy), FSetup(std::move(setup)), FListener(std::move(listener)), FError(error) {
  if (FSetup.SendAhead) FAhead = std::make_unique<TDownloadAhead>(proxy);
}

TDownloadWalk::~TDownloadWalk() = default;

bool TDownloadWalk::FileFailed(const std::string& shownName) {
  return FListener && FListener->ContinueOnError(shownName, FError.Text);
}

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
  if (FSetup.VirtualFile)
    return platform::FileExists(ra::MakeExtendedPath(path)) &&
           ra::LocalFileStamp(path, FSetup.Platform, FSetup.VirtualFile.get(), time, size);
  platform::FileInfo info;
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

bool TDownloadWalk::PlacedFile(const std::string& destDir, const TRemoteFile& remote, bool frameworkMain,
                               ra::TLocalSnapshot* snapshot) {
  std::string local, error;
  if (!LocalPathOf(destDir, remote, frameworkMain, &local, &error)) {
    FError.Set(error, errcause::kRaised);
    return FileFailed(ra::Printable(ra::FileNamePart(remote.Path)));
  }
  return SingleFile(remote, local, snapshot);
}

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

bool TDownloadWalk::Directory(const std::string& destDir, const std::string& remoteDir, bool includeSubDir,
                              const IFileIterationRef& filter, const json& filterList) {
  try {
    const int32_t attr = includeSubDir ? kListAll : kListFiles;
    json answer = AskListing(remoteDir, attr, filterList);
    if (answer.is_null()) {
      ra::FetchServerError(FProxy, FError, 0);
      return false;
    }
    TFolder folder(destDir.empty() ? destDir : ra::IncludeTrailingSeparator(destDir), includeSubDir, filterList);
    std::string error;
    if (!ra::ParseRemoteListing(answer, true, &folder.Listing, &error)) {
      FError.Set(error, errcause::kRaised);
      return false;
    }
    answer = nullptr;
    if (folder.Listing.Dir.empty()) folder.Listing.Dir = remoteDir;
    // Ahead only without a filter: its questions keep their order.
    folder.Ahead = FAhead && !filter;
    TAheadFolder ahead(folder.Ahead ? FAhead.get() : nullptr);
    folder.AheadId = ahead.Id();
    if (folder.Ahead) {
      folder.Plan.resize(folder.Listing.Entries.size());
      if (includeSubDir) AskSubListings(folder.AheadId, folder.Listing, filterList);
    }
    for (size_t i = 0; i < folder.Listing.Entries.size(); ++i) {
      if (folder.Ahead) {
        folder.Next = std::max(folder.Next, i);
        AskAhead(folder);
      }
      const ra::TRemoteEntry& entry = folder.Listing.Entries[i];
      int32_t flags = 0;
      const int32_t code =
          filter ? filter->Accept(folder.Listing.Dir, entry.Name, entry.IsDirectory(), flags) : acceptcode::kTake;
      if (code == acceptcode::kStopDir) break;
      if (code == acceptcode::kTake && !Entry(folder, i, filter)) return false;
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
  const std::string child = ra::NormalizeDir(folder.Listing.Dir) + entry.Name;
  if (entry.IsDirectory())
    return Directory(folder.DestDir.empty() ? folder.DestDir : folder.DestDir + entry.Name, child,
                     folder.IncludeSubDir, filter, folder.FilterList);
  const TRemoteFile remote{child, entry.Time, entry.Size, entry.NeedTranslation};
  if (folder.Ahead && !folder.Plan[i].Local.empty()) {
    const TPlannedFile& plan = folder.Plan[i];
    const std::string name = ra::FileNamePart(plan.Local, ra::kLocalStyle);
    if (!plan.Current || folder.Local.Touched(name)) return SingleFile(remote, plan.Local, &folder.Local);
    if (FListener) FListener->UpToDate(name);  // found up to date ahead
    return true;
  }
  return PlacedFile(folder.DestDir, remote, false, &folder.Local);
}

void TDownloadWalk::AskAhead(TFolder& folder) {
  const std::string dir = ra::NormalizeDir(folder.Listing.Dir);
  for (; folder.Next < folder.Listing.Entries.size(); ++folder.Next) {
    const ra::TRemoteEntry& entry = folder.Listing.Entries[folder.Next];
    const std::string child = dir + entry.Name;
    if (!entry.Refused.empty()) continue;  // its turn fails it
    if (entry.IsDirectory()) {
      if (folder.IncludeSubDir && !FAhead->AskListing(folder.AheadId, child, kListAll, folder.FilterList)) break;
      continue;
    }
    TPlannedFile& plan = folder.Plan[folder.Next];
    const TRemoteFile remote{child, entry.Time, entry.Size, entry.NeedTranslation};
    std::string error;
    if (plan.Local.empty() && !LocalPathOf(folder.DestDir, remote, false, &plan.Local, &error))
      continue;  // its turn says why
    TTimeStamp localTime;
    int64_t localSize = 0;
    plan.Current = LocalCopyStamp(plan.Local, &localTime, &localSize, &folder.Local) &&
                   localTime == entry.Time && localSize == entry.Size;
    if (!plan.Current && !FAhead->AskFile(folder.AheadId, child, entry.Time, entry.Size, entry.NeedTranslation))
      break;
  }
  FAhead->Flush();
}

void TDownloadWalk::AskSubListings(uint64_t aheadId, const ra::TRemoteListing& listing, const json& filterList) {
  const std::string dir = ra::NormalizeDir(listing.Dir);
  for (const ra::TRemoteEntry& entry : listing.Entries) {
    if (!entry.IsDirectory() || !entry.Refused.empty()) continue;
    if (!FAhead->AskListing(aheadId, dir + entry.Name, kListAll, filterList)) break;
  }
  FAhead->Flush();
}

