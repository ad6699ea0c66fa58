/*
 * Fetches one remote file into its local path. Run calls Open, Copy and Finish in that order
 * inside one try, so whatever any step raises ends in Run: the virtual stream is closed, the
 * partial copy discarded and the message recorded. Writes go to a TVirtualFileStream when the
 * setup names a virtual file, else to FPartial's stream. The setup, listener and remote are held
 * by reference and must outlive the download.
 */
#include "client/FileDownload.h"

#include <stdexcept>
#include <utility>

#include "client/RALocalSnapshot.h"
#include "client/RAPaths.h"
#include "client/RASessionLimits.h"
#include "client/RAVirtualFileStream.h"
#include "common/Text.h"
#include "platform/FileSystem.h"

namespace {

// Raised when the local file cannot be written, to tell it from other errors.
struct EWriteFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

TFileDownload::TFileDownload(const TDownloadSetup& setup, const IFileListenerRef& listener,
                             const ra::TErrorSlot& error, const TRemoteFile& remote, const std::string& local,
                             ra::TLocalSnapshot* snapshot)
    : FSetup(setup),
      FListener(listener),
      FError(error),
      FRemote(remote),
      FLocal(local),
      FSnapshot(snapshot),
      FPartial(local),
      FName(ra::FileNamePart(local, ra::kLocalStyle)) {}

TFileDownload::~TFileDownload() = default;

bool TFileDownload::Run(std::unique_ptr<TStream> content, int64_t size) {
  try {
    std::unique_ptr<TStream> stream = std::move(content);
    Open(size);
    const ra::TCopyOutcome outcome = Copy(*stream, size);
    stream.reset();
    return Finish(outcome, size);
  } catch (const EWriteFailed& e) {
    FVirtual.reset();
    FPartial.Discard();
    FError.Set(e.what(), errcause::kRaised);
    // Only when the destination folder's drive reports 0 bytes free is the message replaced; the
    // cause stays kRaised.
    if (platform::FreeDiskSpace(ra::DirPart(FLocal, ra::kLocalStyle)) == 0) FError.Text = "Disk full";
    return false;
  } catch (const std::exception& e) {
    FVirtual.reset();
    FPartial.Discard();
    FError.Set(e.what(), errcause::kRaised);
    return false;
  }
}

void TFileDownload::Open(int64_t size) {
  std::string error;
  const std::string dir = ra::DirPart(FLocal, ra::kLocalStyle);
  // known means the snapshot describes this very folder, so its cached answer spares a file system
  // check, and it is told when the folder is created.
  const bool known = FSnapshot && FSnapshot->Dir() == dir;
  if (!(known && FSnapshot->DirExists()) && !platform::DirExists(ra::MakeExtendedPath(dir)) &&
      !platform::CreateDirs(ra::MakeExtendedPath(dir), &error))
    throw std::runtime_error(error);
  if (known) FSnapshot->SetDirCreated();
  FParent = FSetup.SysRoot();
  FRelDir = dir.size() > FParent.size() ? dir.substr(FParent.size()) : std::string();
  // The NotCopied callback captures copies of its values, so it stays valid after Open returns.
  if (FListener)
    FPartial.Announce([&] { FListener->PreCopy(FParent, FRelDir, FName, size); },
                      [listener = FListener, parent = FParent, relDir = FRelDir, name = FName, size] {
                        listener->NotCopied(parent, relDir, name, size);
                      });
  if (FSetup.VirtualFile) {
    FVirtual = std::make_unique<TVirtualFileStream>(FLocal, 1, FSetup.VirtualFile);
    // A virtual file that fails to open raises EWriteFailed, so Run's full-disk check applies to
    // it too.
    if (!FVirtual->IsOpen()) throw EWriteFailed(text::Format("Cannot create file: %s", FLocal.c_str()));
  } else if (!FPartial.Open(&error)) {
    throw EWriteFailed(error);
  }
  if (known) FSnapshot->Touch(FName);
}

TStream& TFileDownload::Local() {
  if (FVirtual) return *FVirtual;
  return FPartial.Stream();
}

ra::TCopyOutcome TFileDownload::Copy(TStream& content, int64_t size) {
  TStream& file = Local();
  ra::TProgressReport report;
  if (FListener) {
    report = [&](int64_t copied) {
      if (!FSetup.AllowPartialCopy) return FListener->BytesCopied(FParent, FRelDir, FName, size, copied, nullptr);
      // The listener reads the copy so far from its start.
      file.Seek(0, SeekOrigin::Begin);
      const int32_t answer = FListener->BytesCopied(FParent, FRelDir, FName, size, copied, &file);
      // Seeking back to copied puts the next block right after the bytes already written.
      file.Seek(copied, SeekOrigin::Begin);
      return answer;
    };
  }
  const ra::TCopyOutcome outcome = ra::CopyWithProgress(content, file, size, FSetup.UnsizedCap, report);
  if (outcome.WriteFailed) {
    // The virtual stream gives no error text, so its failure gets the generic message.
    const std::string why = FVirtual ? std::string() : FPartial.Stream().LastError();
    throw EWriteFailed(!why.empty() ? why : text::Format("Cannot write file: %s", FLocal.c_str()));
  }
  return outcome;
}

bool TFileDownload::Finish(const ra::TCopyOutcome& outcome, int64_t size) {
  // A copy that received nothing keeps CopyWithProgress's initial kCancelFile, so it counts as
  // cancelled too. With size 100, 40 bytes copied and no stop by the listener, incomplete holds;
  // with size -1 it never does.
  const bool cancelled = outcome.Code == copycode::kCancelFile || outcome.OverCap;
  const bool incomplete = !outcome.Stopped && outcome.Copied < size;
  if (cancelled || incomplete) Drop();
  if (outcome.OverCap)
    return FileFailed(text::Format("Content of unannounced size exceeds the limit of %lld MiB (%s) for file: %s",
                                   static_cast<long long>(FSetup.UnsizedCap >> 20), ra::kUnsizedDownloadVariable,
                                   FRemote.Path.c_str()));
  // A non-empty file whose content did not arrive is a failed file.
  if (incomplete)
    return FileFailed(text::Format(outcome.Copied == 0 ? "No content received for file: %s"
                                                       : "Incomplete content received for file: %s",
                                   FRemote.Path.c_str()));
  // A copy cancelled by the listener, or one of no announced size that received nothing, is
  // dropped and still counts as done.
  if (cancelled) return true;
  // The remote time goes on the open file before it takes the real name.
  std::string error;
  int64_t epochMs = 0;
  // When the remote time has no epoch form, no time is set.
  const bool stamp = ra::EpochMsOf(FRemote.Time, &epochMs);
  if (FVirtual) {
    // The virtual stream is closed before its file's time is set by path; the errors of
    // SetFileTime and Commit are not checked here.
    FVirtual.reset();
    if (stamp) platform::SetFileTime(ra::MakeExtendedPath(FLocal), epochMs, &error);
    FPartial.Commit(&error);
    return true;
  }
  if (stamp) FPartial.Stream().SetTime(epochMs, &error);
  // A failed commit raises inside Run's try and so reaches the full-disk check.
  if (!FPartial.Commit(&error)) throw EWriteFailed(error);
  return true;
}

void TFileDownload::Drop() {
  FPartial.Discard();
  // A virtual file was written at the final path itself, so it is removed there; a failure to
  // remove it is ignored.
  if (!FVirtual) return;
  FVirtual.reset();
  std::string ignored;
  platform::RemoveFile(ra::MakeExtendedPath(FLocal), &ignored);
}

bool TFileDownload::FileFailed(const std::string& text) {
  FError.Set(text, errcause::kRaised);
  // The listener is asked with the remote file's name part; without a listener the failure stops
  // the download.
  return FListener && FListener->ContinueOnError(ra::FileNamePart(FRemote.Path), FError.Text);
}
