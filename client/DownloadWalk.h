// One download (GetFile, GetFiles, GetFrameworkFiles) walking the remote
// tree, with the state only a download has: its listener, the calls sent
// ahead while it walks, and where its failures are recorded. Its steps are a
// named file, a folder's listing, a framework bundle, and one listed file;
// fetching a file's content is TFileDownload's. Every name and link target
// the server sends is checked before it becomes a local path, so nothing
// lands outside the sysroot or the named destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/RAClientBase.h"
#include "client/RAOpGuard.h"
#include "common/TimeStamp.h"

class TDownloadAhead;
struct TPlannedFile;
namespace ra {
class TLocalSnapshot;
struct TRemoteEntry;
struct TRemoteListing;
}  // namespace ra

// What a download takes from its client.
struct TDownloadSetup {
  std::function<std::string()> SysRoot;  // asked when a file is placed (a default one is made then)
  std::string SDKPath;
  std::string Platform;           // whose time rule the comparisons follow
  bool AllowPartialCopy = false;  // the listener's progress calls see the local file
  int64_t UnsizedCap = 0;         // most bytes of content of no announced size; 0: no cap
  IVirtualFileRef VirtualFile;    // writes go through it when set
  bool SendAhead = false;         // over a connection: calls are sent ahead of their turn
};

// A remote file as a listing or FileExists describes it.
struct TRemoteFile {
  std::string Path;  // remote form
  TTimeStamp Time;
  int64_t Size = 0;
  bool NeedTranslation = false;
};

class TDownloadWalk {
 public:
  TDownloadWalk(TServerMethodsClient& proxy, TDownloadSetup setup, IFileListenerRef listener, ra::TErrorSlot error);
  ~TDownloadWalk();
  TDownloadWalk(const TDownloadWalk&) = delete;
  TDownloadWalk& operator=(const TDownloadWalk&) = delete;

  // One named remote file (GetFile, plain GetFiles): missing is number 4.
  bool NamedFile(const std::string& destDir, const std::string& path);
  // A remote folder's files (and with includeSubDir its sub-folders), those
  // the filter takes and filterList (a JSON array of masks, or null) selects.
  bool Directory(const std::string& destDir, const std::string& remoteDir, bool includeSubDir,
                 const IFileIterationRef& filter, const nlohmann::json& filterList);
  // A framework bundle: main file (or its link), libraries, sibling main
  // files, headers, then the nested frameworks.
  bool Framework(const std::string& framework, const std::string& name, const IFileIterationRef& filter);

 private:
  // One folder's walk: its listing, the snapshot of its local folder, and
  // what was found out ahead about its files.
  struct TFolder;
  class TWalking;

  // Where remote lands locally; false with error for an unsafe name.
  bool LocalPathOf(const std::string& destDir, const TRemoteFile& remote, bool frameworkMain, std::string* local,
                   std::string* error);
  // The time stamp and size of an existing local copy that is no directory.
  bool LocalCopyStamp(const std::string& path, TTimeStamp* time, int64_t* size, ra::TLocalSnapshot* snapshot);
  // A file placed by destDir (framework main files by their own rule);
  // snapshot is its local folder's when it is one of a listing.
  bool PlacedFile(const std::string& destDir, const TRemoteFile& remote, bool frameworkMain,
                  ra::TLocalSnapshot* snapshot = nullptr);
  // A file at local: left alone when current or kept by the listener, else fetched.
  bool SingleFile(const TRemoteFile& remote, const std::string& local, ra::TLocalSnapshot* snapshot);
  bool Fetch(const TRemoteFile& remote, const std::string& local, ra::TLocalSnapshot* snapshot);
  // The content of remote: the answer sent ahead, else the ordinary call.
  std::unique_ptr<TStream> AskContent(const TRemoteFile& remote, int64_t* size);
  // The listing of dir, the answer sent ahead or the ordinary call; null on failure.
  nlohmann::json AskListing(const std::string& dir, int32_t attr, const nlohmann::json& filterList);
  // One entry of a folder's walk.
  bool Entry(TFolder& folder, size_t i, const IFileIterationRef& filter);
  // A folder from its listing's answer; null with error for a malformed one.
  std::unique_ptr<TFolder> MakeFolder(const std::string& destDir, const std::string& remoteDir, bool includeSubDir,
                                      const nlohmann::json& filterList, const nlohmann::json& answer,
                                      std::string* error);
  // Calls for the folder are sent ahead from now on: its id, its plan and
  // the listings of its sub-folders.
  void StartAhead(TFolder& folder);
  // Sends ahead the calls of the walk to come, in walk order: the rest of
  // the innermost folder being walked, the sub-folders whose listings are
  // in (made ready for their turn), then the rest of each enclosing folder.
  void AskAheadAll();
  // Sends ahead the calls for the folder's entries from its next one on;
  // true when every entry was seen to (false: the window is full, or a
  // sub-folder's listing is still on the way).
  bool AskAhead(TFolder& folder);
  // The sub-folder of entry i, made ready ahead of its walk once its
  // listing's answer is in; null when it is not (its listing is asked).
  TFolder* ReadySubFolder(TFolder& folder, size_t i, bool* full);
  // The folder made ready ahead for this walk; null when none.
  std::unique_ptr<TFolder> TakeReadyFolder(const std::string& remoteDir, bool includeSubDir,
                                           const nlohmann::json& filterList);
  // Sends ahead the listings of the folder's sub-folders not asked yet, as
  // far as the window allows.
  void AskSubListings(TFolder& folder);
  // A failed file: the listener's ContinueOnError decides (false without one).
  bool FileFailed(const std::string& shownName);
  // The part of a framework's main file that is a link on the server: the
  // link file written next to it; the target is what is fetched.
  void WriteMainLink(const std::string& main, const std::string& target, bool stub);
  bool NestedFrameworks(const std::string& framework, const IFileIterationRef& filter);

  TServerMethodsClient& FProxy;
  TDownloadSetup FSetup;
  IFileListenerRef FListener;
  ra::TErrorSlot FError;
  std::unique_ptr<TDownloadAhead> FAhead;  // when calls are sent ahead
  std::vector<TFolder*> FWalking;           // folders being walked with calls ahead, outermost first
  std::map<std::string, std::unique_ptr<TFolder>> FReady;  // sub-folders made ready, by remote path
};
