// One remote file fetched into its local place, in three steps: the local
// copy opened (a temporary file beside the target, or a file of the virtual
// file provider), the content copied with the listener's progress, and the
// copy finished: whole, it takes the real name and the remote time;
// cancelled or cut short, it is dropped and the old copy stays untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/DownloadWalk.h"
#include "client/ProgressCopy.h"
#include "client/RAPartialFile.h"

class TStream;
class TVirtualFileStream;

class TFileDownload {
 public:
  // Becomes the download in flight. snapshot, when given, is the local
  // folder's; it learns of the folder made and the file written.
  TFileDownload(const TDownloadSetup& setup, const IFileListenerRef& listener, const ra::TErrorSlot& error,
                const TRemoteFile& remote, const std::string& local, ra::TLocalSnapshot* snapshot);
  ~TFileDownload();
  TFileDownload(const TFileDownload&) = delete;
  TFileDownload& operator=(const TFileDownload&) = delete;

  // The three steps over content of the size the server answered. True when
  // the file is done (or the listener lets its failure pass); a failure is
  // recorded as number 9, a failed write of the local file as "Disk full"
  // when its drive has no room left.
  bool Run(std::unique_ptr<TStream> content, int64_t size);

 private:
  // Makes the folder, tells the listener and creates the local copy;
  // raises when any of it fails.
  void Open(int64_t size);
  ra::TCopyOutcome Copy(TStream& content, int64_t size);
  bool Finish(const ra::TCopyOutcome& outcome, int64_t size);
  // Drops what was written of the new copy.
  void Drop();
  bool FileFailed(const std::string& text);
  TStream& Local();

  const TDownloadSetup& FSetup;
  const IFileListenerRef& FListener;
  ra::TErrorSlot FError;
  const TRemoteFile& FRemote;
  std::string FLocal;
  ra::TLocalSnapshot* FSnapshot;
  ra::TPartialFile FPartial;
  std::unique_ptr<TVirtualFileStream> FVirtual;
  std::string FParent, FRelDir, FName;  // as the listener is told
};
