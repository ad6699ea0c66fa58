// PutFile and PutRemoteFile: the target is written through its open parent
// directory, the time stamp and mode set, and an archive's marker left.
#include <exception>
#include <string>
#include <vector>

#include "common/MarkedNames.h"
#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/RootedDir.h"
#include "server/FileMethods.h"
#include "server/FileMethodsShared.h"
#include "server/UploadCopy.h"

namespace srv {

using namespace files;

bool TFileMethods::PutFile(const std::string& dir, const std::string& name, TTimeStamp time, int64_t size,
                           TStream& stream, int32_t flags, const TClientCallback& callback) {
  try {
    TResolvedPath target;
    // The remote target is built from dir and name and must resolve with write access.
    if (!Resolve(JoinRemote(dir, name), TAccess::Write, &target)) return false;
    return WriteFile(target, time, size, stream, flags, callback);
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

bool TFileMethods::PutRemoteFile(const std::string& dir, const std::string& name, TTimeStamp time, int64_t size,
                                 const std::string& path, const TClientCallback& callback) {
  try {
    TResolvedPath source, target;
    if (!Resolve(path, TAccess::Read, &source) || !Resolve(JoinRemote(dir, name), TAccess::Write, &target)) {
      return false;
    }
    // The comparison uses resolved local paths, so two different remote spellings of the same file
    // are refused too.
    if (source.Local == target.Local) return Fail(kErrFailed, text::Format("Cannot copy a file onto itself: %s", path.c_str()));
    std::string error;
    std::unique_ptr<platform::TFileStream> in = platform::OpenRegularFile(source.Local, &error);
    if (!in) return Fail(kErrFileMissing, text::Format("File does not exist: %s", path.c_str()));
    int64_t actual = in->GetSize();
    // The source's real size is used when it is known, otherwise the client's size. Flags 0 means
    // no executable mode and no marker.
    return WriteFile(target, time, actual >= 0 ? actual : size, *in, 0, callback);
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

bool TFileMethods::WriteFile(const TResolvedPath& target, TTimeStamp time, int64_t size, TStream& stream,
                             int32_t flags, const TClientCallback& callback) {
  if (target.Local == FRoot.Root()) return Fail(kErrFailed, "Access denied: the scratch directory is no file");
  std::string error, leaf;
  platform::FileInfo existing;
  // Only a real directory blocks the write; a link with the same name does not stop it here.
  if (platform::GetFileInfo(target.Local, &existing, false) && existing.isDir && !existing.isLink) {
    return Fail(kErrFailed, text::Format("A directory is in the way: %s", target.Remote.c_str()));
  }
  // This local parent path is what the client is told as the destination folder.
  const std::string parent = ParentOf(target.Local);
  std::unique_ptr<platform::TRootedDir> dir = OpenParent(target, true, &leaf);
  if (!dir) return false;
  auto out = dir->CreateFile(leaf, 0666, &error);
  if (!out) return Fail(kErrFailed, error);

  // From here on a failure removes the partial file.
  auto removePartial = [&] {
    out.reset();
    std::string ignored;
    dir->RemoveFile(leaf, &ignored);
  };
  auto discard = [&](int32_t code, const std::string& message) {
    removePartial();
    return Fail(code, message);
  };
  auto writeError = [&out] { return out->LastError().empty() ? std::string("Write failed") : out->LastError(); };
  try {
    // The folder is told, not asked: its answer is read with the next
    // report's (or here), and an error it brings fails the upload as ever.
    if (callback) callback.Tell(nlohmann::json(parent + "/"));
    const TCopyResult copy = CopyUpload(stream, *out, size, callback);
    // Settle is called on every path through the copy, so a pending answer is collected before the
    // result is judged.
    callback.Settle();
    switch (copy.End) {
      case TCopyEnd::WriteFailed:
        return discard(kErrFailed, writeError());
      case TCopyEnd::Cancelled:  // no file, as the client asked
        removePartial();
        return true;
      case TCopyEnd::NoData:
        return discard(kErrFailed, text::Format("No data received for %s", target.Remote.c_str()));
      case TCopyEnd::Ended:
        // A normal end with fewer bytes than announced fails. For example, size 100 and total 60
        // discards the file. A size of 0 or less skips this check.
        if (size > 0 && copy.Total < size) {
          return discard(kErrFailed, text::Format("Incomplete upload of %s: %lld of %lld bytes", target.Remote.c_str(),
                                                  static_cast<long long>(copy.Total), static_cast<long long>(size)));
        }
        break;
      case TCopyEnd::Stopped:  // what arrived stays
        break;
    }
    // A flush failure also discards the file, so a short write does not leave a truncated file
    // behind.
    if (!out->Flush()) return discard(kErrFailed, writeError());
    out.reset();
    return FinishFile(*dir, leaf, time, flags, copy.Total);
  } catch (const std::exception& e) {
    return discard(kErrFailed, e.what());
  }
}

bool TFileMethods::FinishFile(const platform::TRootedDir& dir, const std::string& leaf, TTimeStamp time,
                              int32_t flags, int64_t size) {
  std::string error;
  int64_t mtime = 0;
  // The time stamp is applied only when EpochOf can convert it; otherwise the file keeps the time
  // it was written.
  if (EpochOf(time, &mtime) && !dir.SetFileTime(leaf, mtime, &error)) return Fail(kErrFailed, error);
  if ((flags == kModeRunnable || flags == kModeExecutable || flags == kModeScript) &&
      !dir.SetExecutable(leaf, &error)) {
    return Fail(kErrFailed, error);
  }
  if (flags != kModeArchive) return true;
  platform::FileInfo written;
  // The marker takes the time actually stored on the file, falling back to the converted time
  // stamp if Stat fails.
  if (dir.Stat(leaf, &written)) mtime = written.mtimeMs;
  return LeaveMarker(dir, leaf, size, mtime);
}

bool TFileMethods::LeaveMarker(const platform::TRootedDir& parent, const std::string& name, int64_t size,
                               int64_t mtimeMs) {
  // Older markers for this name (names starting with name plus the marker extension that carry a
  // marker number) are removed before the new one is made. Failures while removing them are not
  // reported.
  const std::string base = name + kMarkerExtension;
  std::vector<platform::DirEntry> entries;
  std::string error;
  if (!parent.List(&entries, &error)) return Fail(kErrFailed, error);
  for (const platform::DirEntry& e : entries) {
    if (!e.info.isDir && text::StartsWith(e.name, base) && GetMarkerNumber(e.name) >= 0) {
      parent.RemoveFile(e.name, &error);
    }
  }
  const std::string marker = MakeMarkedName(name, size);
  if (!parent.CreateFile(marker, 0666, &error)) return Fail(kErrFailed, error);
  if (!parent.SetFileTime(marker, mtimeMs, &error)) return Fail(kErrFailed, error);
  return true;
}

}  // namespace srv
