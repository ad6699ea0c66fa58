/*
 * Carries out the file methods inside a scratch root: existence checks, uploads, downloads,
 * listings, removal, cleaning and symbolic links. Each path-taking method first maps the client's
 * backslash remote path to a local one through the root's Resolve, with read or write access, and
 * reports problems through Fail, which keeps the last error text and code. Writes and deletions go
 * through TRootedDir handles opened from the root downward. Client callbacks carry progress,
 * deletion reports and filter questions, and their answer codes steer the loops. Exceptions inside
 * a method become a Fail carrying their message.
 */
#include "server/FileMethods.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <set>
#include <vector>

#include "common/FileMask.h"
#include "common/Text.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/RootedDir.h"
#include "common/MarkedNames.h"
#include "server/KeepList.h"
#include "transport/CallbackAnswer.h"

namespace srv {

using nlohmann::json;

namespace {

// While the client hears of every block, reads are 16384 bytes, so it gets one progress message
// per 16 KiB. Once it stops listening, reads use the 524288-byte buffer.
constexpr int64_t kBlockSize = 16384;        // while the client hears of every block
constexpr int64_t kQuietBlockSize = 1 << 19;  // once it does not: fewer, larger writes
// These are the attribute bits sent in listings and tested in the attr mask: 0x10 for a directory,
// 0x20 for a file.
constexpr int32_t kAttrDirectory = 0x10;
constexpr int32_t kAttrArchive = 0x20;

// A client's answer as its code; junk fails the call that asked.
int AnswerCode(const json& answer) {
  int32_t code = 0;
  std::string error;
  // The throw is caught by the public method's catch, which turns it into Fail(kErrFailed,
  // reader's error).
  if (!ReadCallbackAnswer(answer, &code, &error)) throw std::runtime_error(error);
  return code;
}

bool MatchesFilter(const std::string& name, const json& filterList) {
  // Only the first filter string is used. A missing, empty or non-string list matches every name.
  if (!filterList.is_array() || filterList.empty() || !filterList[0].is_string()) return true;
  return MatchesMask(name, filterList[0].get<std::string>());
}

std::string ParentOf(const std::string& local) {
  // "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
  size_t slash = local.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : local.substr(0, slash);
}

std::string NameOf(const std::string& local) {
  size_t slash = local.rfind('/');
  return slash == std::string::npos ? local : local.substr(slash + 1);
}

std::string WithBackslash(const std::string& remote) {
  // Empty stays empty, so an entry at the top of the remote tree gets no leading "\".
  return remote.empty() || remote.back() == '\\' ? remote : remote + "\\";
}

// A file read up to the size it had when opened: the size the client is
// told, found without a read past the end.
class TSizedFileStream : public TStream {
 public:
  // left_ starts at the size at open. A file that grows afterwards is read only up to that size: a
  // 100-byte file read in 64-byte calls returns 64, then 36, then 0.
  explicit TSizedFileStream(std::unique_ptr<platform::TFileStream> file)
      : file_(std::move(file)), left_(file_->SizeAtOpen()) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (left_ <= 0 || count <= 0) return 0;
    int64_t n = file_->Read(buffer, std::min(count, left_));
    if (n > 0) left_ -= n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    // Only the current-position query (offset 0 from Current) is answered. Every other seek
    // returns -1.
    if (origin != SeekOrigin::Current || offset != 0) return -1;
    return file_->SizeAtOpen() - left_;
  }
  int64_t GetSize() override { return file_->SizeAtOpen(); }

 private:
  std::unique_ptr<platform::TFileStream> file_;
  int64_t left_;
};

TResolvedPath Child(const TResolvedPath& dir, const std::string& name) {
  TResolvedPath child;
  // The root "/" avoids a "//name" local path.
  child.Local = dir.Local == "/" ? "/" + name : dir.Local + "/" + name;
  child.Remote = dir.Remote.empty() ? name : WithBackslash(dir.Remote) + name;
  return child;
}

}  // namespace

// Deletion reports and filter questions to the client's callback. Answer 4
// stops further reports (or questions, which then take every entry).
class TFileMethods::TReporter {
 public:
  // The callback is held by reference, so a reporter must not outlive the call that supplied it.
  explicit TReporter(const TClientCallback& callback) : FCallback(callback) {}

  int Ask(const std::string& dir, const std::string& name, bool isDirectory) {
    // With no callback, or after the client answered 4, every entry is taken (answer 1).
    if (!FCallback || FNoQuestions) return 1;
    // The leading true marks a filter question; a deletion report leads with false.
    int code = AnswerCode(FCallback(json::array({true, dir, name, isDirectory})));
    if (code == 4) {
      FNoQuestions = true;
      return 1;
    }
    return code;
  }

  void Deleted(const std::string& dir, const std::string& name, bool isDirectory) {
    if (!FCallback || FNoReports) return;
    if (AnswerCode(FCallback(json::array({false, dir, name, isDirectory}))) == 4) FNoReports = true;
  }

 private:
  const TClientCallback& FCallback;
  bool FNoQuestions = false;
  bool FNoReports = false;
};

TFileMethods::TFileMethods(const TScratchRoot& root) : FRoot(root) {}

void TFileMethods::SetSDKPath(const std::string& sdkPath) {
  // The SDK path is stored with backslashes and no trailing ones, so "C:/sdk/" becomes "C:\sdk"
  // for comparison with remote paths.
  FSDKPath = text::ReplaceAll(sdkPath, "/", "\\");
  while (!FSDKPath.empty() && FSDKPath.back() == '\\') FSDKPath.pop_back();
}

bool TFileMethods::Fail(int32_t code, const std::string& message) {
  FLastError = message;
  FLastErrNo = code;
  return false;
}

bool TFileMethods::Resolve(const std::string& remote, TAccess access, TResolvedPath* out) {
  std::string error;
  if (!FRoot.Resolve(remote, access, out, &error)) return Fail(kErrFailed, error);
  return true;
}

std::unique_ptr<platform::TRootedDir> TFileMethods::OpenParent(const TResolvedPath& target, bool create,
                                                               std::string* name) {
  std::string error;
  // Below gives the path under the root. An empty result means the target is the root itself,
  // which is refused.
  const std::string below = FRoot.Below(target.Local);
  if (below.empty()) {
    Fail(kErrFailed, "Access denied: the scratch directory stays");
    return nullptr;
  }
  size_t slash = below.rfind('/');
  *name = slash == std::string::npos ? below : below.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? std::string() : below.substr(0, slash);
  auto root = platform::TRootedDir::Open(FRoot.Root(), &error);
  std::unique_ptr<platform::TRootedDir> dir;
  // With create set, missing parent directories are made; otherwise the parent must exist.
  if (root) dir = create ? root->MakeDirs(parent, &error) : root->OpenDir(parent, &error);
  if (!dir) Fail(kErrFailed, text::Format("Access denied: %s: %s", target.Remote.c_str(), error.c_str()));
  return dir;
}

std::unique_ptr<platform::TRootedDir> TFileMethods::OpenInside(const TResolvedPath& dir) {
  std::string error;
  auto root = platform::TRootedDir::Open(FRoot.Root(), &error);
  std::unique_ptr<platform::TRootedDir> handle;
  // Unlike OpenParent, this opens the directory itself, walking from the root handle.
  if (root) handle = root->OpenDir(FRoot.Below(dir.Local), &error);
  if (!handle) Fail(kErrFailed, text::Format("Access denied: %s: %s", dir.Remote.c_str(), error.c_str()));
  return handle;
}

TTimeStamp TFileMethods::StampOf(int64_t epochMs) const {
  platform::LocalTime lt = platform::ToLocalTime(epochMs);
  TTimeStamp ts = TimeStampFromCivil({lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second, lt.millisecond});
  // Milliseconds are kept only when FPlatform is Win32 or Win64. Otherwise 12:00:01.750 becomes
  // 12:00:01.000.
  return (FPlatform == "Win32" || FPlatform == "Win64") ? ts : TruncateToSeconds(ts);
}

bool TFileMethods::EpochOf(TTimeStamp ts, int64_t* epochMs) const {
  // An invalid stamp returns false, so WriteFile leaves the written file's time as it is.
  if (!IsValidTimeStamp(ts)) return false;
  if (FPlatform != "Win32" && FPlatform != "Win64") ts = TruncateToSeconds(ts);
  TCivilTime c = CivilFromTimeStamp(ts);
  platform::LocalTime lt;
  lt.year = c.Year, lt.month = c.Month, lt.day = c.Day;
  lt.hour = c.Hour, lt.minute = c.Minute, lt.second = c.Second, lt.millisecond = c.Millisecond;
  *epochMs = platform::FromLocalTime(lt);
  return true;
}

bool TFileMethods::NeedsTranslation(const TResolvedPath& path) const {
  // The "\" appended to FSDKPath keeps "C:\sdk2\x.tbd" from matching the SDK path "C:\sdk".
  return FTranslateStubs && !FSDKPath.empty() && text::EndsWith(path.Remote, ".tbd") &&
         text::StartsWith(path.Remote, FSDKPath + "\\");
}

// --- Existence ---------------------------------------------------------------

bool TFileMethods::DirExists(const std::string& dir) {
  TResolvedPath p;
  return Resolve(dir, TAccess::Read, &p) && platform::DirExists(p.Local);
}

bool TFileMethods::FileExists(std::string& path, TFileStat* stat) {
  *stat = TFileStat{};
  TResolvedPath p;
  if (!Resolve(path, TAccess::Read, &p)) return false;
  platform::FileInfo info;
  // A directory counts as missing here. On success, path is rewritten to its resolved remote form.
  if (!platform::GetFileInfo(p.Local, &info) || info.isDir) {
    return Fail(kErrFileMissing, text::Format("File does not exist: %s", path.c_str()));
  }
  path = p.Remote;
  stat->Time = StampOf(info.mtimeMs);
  stat->Size = info.size;
  stat->Attr = kAttrArchive;
  stat->NeedTranslation = NeedsTranslation(p);
  return true;
}

bool TFileMethods::FileExistsEx(const std::string& dir, const std::string& name, TTimeStamp* time, int64_t* size,
                                int32_t flags) {
  *time = TTimeStamp{};
  *size = -1;
  TResolvedPath p;
  if (!Resolve(JoinRemote(dir, name), TAccess::Read, &p)) return false;
  platform::FileInfo info;
  if (platform::GetFileInfo(p.Local, &info) && !info.isDir) {
    *time = StampOf(info.mtimeMs);
    *size = flags == kModeArchive ? GetMarkerNumber(NameOf(p.Local)) : info.size;
    return true;
  }
  if (flags != kModeArchive) return false;
  // An archive uploaded before with another size: its marker answers.
  std::string base = RemoveMarker(NameOf(p.Local)) + ".__RA";
  std::vector<platform::DirEntry> entries;
  std::string error;
  if (!platform::ListDirectory(ParentOf(p.Local), &entries, &error)) return false;
  for (const platform::DirEntry& e : entries) {
    if (!e.info.isDir && text::StartsWith(e.name, base) && GetMarkerNumber(e.name) >= 0) {
      *time = StampOf(e.info.mtimeMs);
      *size = GetMarkerNumber(e.name);
      return true;
    }
  }
  return false;
}

// --- Upload ------------------------------------------------------------------

bool TFileMethods::PutFile(const std::string& dir, const std::string& name, TTimeStamp time, int64_t size,
                           TStream& stream, int32_t flags, const TClientCallback& callback) {
  try {
    TResolvedPath target;
    if (!Resolve(JoinRemote(dir, name), TAccess::Write, &target)) return false;
    // Resolving with write access comes before any file is touched. WriteFile does the rest.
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
    // Comparing resolved local paths catches two different remote spellings of the same file.
    if (source.Local == target.Local) return Fail(kErrFailed, text::Format("Cannot copy a file onto itself: %s", path.c_str()));
    std::string error;
    std::unique_ptr<platform::TFileStream> in = platform::OpenRegularFile(source.Local, &error);
    if (!in) return Fail(kErrFileMissing, text::Format("File does not exist: %s", path.c_str()));
    int64_t actual = in->GetSize();
    // The source's actual size, when known, overrides the client's size. Flags 0 means no
    // executable bit and no marker.
    return WriteFile(target, time, actual >= 0 ? actual : size, *in, 0, callback);
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

bool TFileMethods::WriteFile(const TResolvedPath& target, TTimeStamp time, int64_t size, TStream& stream,
                             int32_t flags, const TClientCallback& callback) {
  // The root itself cannot be written as a file.
  if (target.Local == FRoot.Root()) return Fail(kErrFailed, "Access denied: the scratch directory is no file");
  std::string error, leaf;
  platform::FileInfo existing;
  // Only a real directory blocks the write; a link at the target does not count as one here.
  if (platform::GetFileInfo(target.Local, &existing, false) && existing.isDir && !existing.isLink) {
    return Fail(kErrFailed, text::Format("A directory is in the way: %s", target.Remote.c_str()));
  }
  const std::string parent = ParentOf(target.Local);
  std::unique_ptr<platform::TRootedDir> dir = OpenParent(target, true, &leaf);
  if (!dir) return false;
  auto out = dir->CreateFile(leaf, 0666, &error);
  if (!out) return Fail(kErrFailed, error);

  // From here on a failure removes the partial file.
  auto discard = [&](int32_t code, const std::string& message) {
    out.reset();
    std::string ignored;
    dir->RemoveFile(leaf, &ignored);
    return Fail(code, message);
  };
  try {
    // A size of 0 starts at 1, so an empty upload still leaves an empty file.
    int state = size != 0 ? 3 : 1;  // 3: nothing arrived yet, or cancelled
    bool reporting = static_cast<bool>(callback);
    bool stoppedByClient = false;
    // Before any data arrives, the client first hears the local parent directory with a trailing
    // "/".
    if (callback) callback(json(parent + "/"));
    // Size 100 and size -1 both give 16384 bytes; 10 MB gives 524288.
    std::vector<char> buffer(static_cast<size_t>(std::clamp(size, kBlockSize, kQuietBlockSize)));
    int64_t total = 0;
    for (;;) {
      int64_t want = reporting ? kBlockSize : static_cast<int64_t>(buffer.size());
      // A known size caps each read at the bytes still due. A size of 0 or less reads until the
      // stream ends.
      if (size > 0) want = std::min(want, size - total);
      if (want <= 0) break;
      int64_t n = stream.Read(buffer.data(), want);
      if (n <= 0) break;
      if (out->Write(buffer.data(), n) != n) {
        return discard(kErrFailed, out->LastError().empty() ? "Write failed" : out->LastError());
      }
      total += n;
      state = 1;
      if (reporting) {
        // Answer 1 continues, and 4 continues without further progress messages. Any other answer
        // stops reading.
        state = AnswerCode(callback(json(std::to_string(total))));
        if (state == 4) {
          reporting = false;
          state = 1;
        } else if (state != 1) {
          stoppedByClient = true;
          break;
        }
      }
    }
    // State 3 here means nothing arrived for a non-zero size, or the client answered 3. Either way
    // the file goes. Other stop answers keep what arrived.
    if (state == 3) {
      out.reset();
      std::string ignored;
      dir->RemoveFile(leaf, &ignored);
      if (stoppedByClient) return true;  // the client cancelled: no file, as it asked
      return Fail(kErrFailed, text::Format("No data received for %s", target.Remote.c_str()));
    }
    // A short upload of known size is removed and reported with the byte counts, for example 8192
    // of 10000.
    if (!stoppedByClient && size > 0 && total < size) {
      return discard(kErrFailed, text::Format("Incomplete upload of %s: %lld of %lld bytes", target.Remote.c_str(),
                                              static_cast<long long>(total), static_cast<long long>(size)));
    }
    // Flushing before closing makes a late write error fail the upload and remove the file.
    if (!out->Flush()) return discard(kErrFailed, out->LastError().empty() ? "Write failed" : out->LastError());
    out.reset();
    int64_t mtime = 0;
    // The time is set after the handle is closed. An invalid stamp skips this step and leaves
    // mtime at 0.
    if (EpochOf(time, &mtime) && !dir->SetFileTime(leaf, mtime, &error)) return Fail(kErrFailed, error);
    if ((flags == kModeRunnable || flags == kModeExecutable || flags == kModeScript) &&
        !dir->SetExecutable(leaf, &error)) {
      return Fail(kErrFailed, error);
    }
    if (flags == kModeArchive) {
      platform::FileInfo written;
      // The marker takes the written file's time as it stands after SetFileTime. If Stat fails,
      // the requested time is kept.
      if (dir->Stat(leaf, &written)) mtime = written.mtimeMs;
      return LeaveMarker(*dir, leaf, total, mtime);
    }
    return true;
  } catch (const std::exception& e) {
    return discard(kErrFailed, e.what());
  }
}

bool TFileMethods::LeaveMarker(const platform::TRootedDir& parent, const std::string& name, int64_t size,
                               int64_t mtimeMs) {
  // All earlier markers for this name go first, whatever their number: writing a.zip with 500
  // bytes removes "a.zip.__RA1234" and creates an empty "a.zip.__RA500". Errors while removing
  // them are ignored.
  const std::string base = name + ".__RA";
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

// --- Download ----------------------------------------------------------------

std::unique_ptr<TStream> TFileMethods::GetFile(const std::string& path, int64_t& size, bool /*needTranslation*/) {
  try {
    TResolvedPath p;
    if (!Resolve(path, TAccess::Read, &p)) return nullptr;
    std::string error;
    // When opening fails, a non-directory entry at the path (a device, pipe or socket) gets the
    // "not a regular file" wording.
    auto in = platform::OpenRegularFile(p.Local, &error);  // no directory, device, pipe or socket
    if (!in) {
      platform::FileInfo info;
      const bool special = platform::GetFileInfo(p.Local, &info) && !info.isDir;
      Fail(kErrFileMissing, text::Format(special ? "File does not exist: %s (not a regular file)" : "File does not exist: %s",
                                         path.c_str()));
      return nullptr;
    }
    size = in->SizeAtOpen();
    // A size of 0 returns the plain stream, so it is read to its end; any other size is limited by
    // TSizedFileStream.
    if (size == 0) return in;  // empty, or a file whose size is unknown (/proc): read to its end
    return std::make_unique<TSizedFileStream>(std::move(in));
  } catch (const std::exception& e) {
    Fail(kErrFailed, e.what());
    return nullptr;
  }
}

// --- Listings ----------------------------------------------------------------

json TFileMethods::ListFiles(const std::string& dir, int32_t attr, bool includesTimeStamp) {
  return List(dir, attr, includesTimeStamp, nullptr, false);
}

// ListFilesEx always sends time stamps and the translation mark.
json TFileMethods::ListFilesEx(const std::string& dir, int32_t attr, const json& filterList) {
  return List(dir, attr, true, filterList, true);
}

json TFileMethods::List(const std::string& dir, int32_t attr, bool withTimeStamps, const json& filterList,
                        bool withTranslationMark) {
  try {
    TResolvedPath p;
    // Failure returns JSON null rather than an array.
    if (!Resolve(dir, TAccess::Read, &p)) return nullptr;
    std::vector<platform::DirEntry> entries;
    std::string error;
    if (!platform::ListDirectory(p.Local, &entries, &error)) {
      if (!platform::DirExists(p.Local)) Fail(kErrDirMissing, text::Format("Directory does not exist: %s", dir.c_str()));
      else Fail(kErrFailed, error);
      return nullptr;
    }
    // attr 0 lists files only, 0x10 lists directories only, and 0x30 lists both. The name filter
    // applies only to files.
    const bool wantDirs = (attr & kAttrDirectory) != 0;
    const bool wantFiles = attr == 0 || (attr & ~kAttrDirectory) != 0;
    // The first element is the resolved remote directory. Each entry then adds a name and an
    // attribute, plus optionally date, time and size (0 for directories), plus optionally "t" or
    // "".
    json result = json::array({p.Remote});
    for (const platform::DirEntry& e : entries) {
      platform::FileInfo info = e.info;
      // A link is listed as what it points to. A link whose target is gone is skipped.
      if (info.isLink && !platform::GetFileInfo(Child(p, e.name).Local, &info)) continue;  // a dangling link
      if (info.isDir ? !wantDirs : (!wantFiles || !MatchesFilter(e.name, filterList))) continue;
      result.push_back(e.name);
      result.push_back(std::to_string(info.isDir ? kAttrDirectory : kAttrArchive));
      if (!withTimeStamps) continue;
      TTimeStamp ts = StampOf(info.mtimeMs);
      result.push_back(std::to_string(ts.Date));
      result.push_back(std::to_string(ts.Time));
      result.push_back(std::to_string(info.isDir ? 0 : info.size));
      if (!withTranslationMark) continue;
      const bool stub = !info.isDir && text::EndsWith(e.name, ".tbd") && NeedsTranslation(Child(p, e.name));
      result.push_back(stub ? "t" : "");
    }
    return result;
  } catch (const std::exception& e) {
    Fail(kErrFailed, e.what());
    return nullptr;
  }
}

// --- Removal -----------------------------------------------------------------

bool TFileMethods::RemoveFile(const std::string& path, const TClientCallback& callback) {
  try {
    TResolvedPath p;
    if (!Resolve(path, TAccess::Write, &p)) return false;
    // The root cannot be removed.
    if (p.Local == FRoot.Root()) return Fail(kErrFailed, "Access denied: the scratch directory stays");
    platform::FileInfo info;
    if (!platform::GetFileInfo(p.Local, &info, false)) {
      return Fail(kErrFileMissing, text::Format("File does not exist: %s", path.c_str()));
    }
    std::string error, leaf;
    std::unique_ptr<platform::TRootedDir> parent = OpenParent(p, false, &leaf);
    if (!parent) return false;
    if (!parent->Stat(leaf, &info)) return Fail(kErrFileMissing, text::Format("File does not exist: %s", path.c_str()));
    // A link is removed as a file, so its target is untouched.
    bool isDirectory = info.isDir && !info.isLink;
    if (isDirectory ? !parent->RemoveDir(leaf, &error) : !parent->RemoveFile(leaf, &error)) {
      return Fail(isDirectory ? kErrDeleteDir : kErrDeleteFile,
                  text::Format(isDirectory ? "Unable to delete directory: %s" : "Unable to delete file: %s",
                               path.c_str()));
    }
    // Remote "x\y\f.txt" is reported as dir "x\y\" and name "f.txt". A directory is reported as
    // its full path with an empty name.
    size_t cut = p.Remote.rfind('\\');
    std::string dir = cut == std::string::npos ? std::string() : p.Remote.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? p.Remote : p.Remote.substr(cut + 1);
    TReporter reporter(callback);
    if (isDirectory) {
      reporter.Deleted(p.Remote, "", true);
    } else {
      reporter.Deleted(dir, name, false);
    }
    return true;
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

bool TFileMethods::RemoveFiles(const std::string& dir, bool includeSubDir, const json& filterList,
                               const TClientCallback& callback) {
  try {
    TResolvedPath p;
    if (!Resolve(dir, TAccess::Write, &p)) return false;
    platform::FileInfo info;
    // The target must be a real directory. A link to one is refused.
    if (!platform::GetFileInfo(p.Local, &info, false) || !info.isDir) {
      if (info.isLink) return Fail(kErrFailed, text::Format("Access denied: %s is a symbolic link", dir.c_str()));
      return Fail(kErrDirMissing, text::Format("Directory does not exist: %s", dir.c_str()));
    }
    std::unique_ptr<platform::TRootedDir> handle = OpenInside(p);
    if (!handle) return false;
    TReporter reporter(callback);
    bool stopped = false;
    return RemoveTree(*handle, p, includeSubDir, filterList, reporter, &stopped);
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

bool TFileMethods::RemoveTree(const platform::TRootedDir& handle, const TResolvedPath& dir, bool includeSubDir,
                              const json& filterList, TReporter& reporter, bool* stopped) {
  std::vector<platform::DirEntry> entries;
  std::string error;
  if (!handle.List(&entries, &error)) return Fail(kErrFailed, error);
  for (const platform::DirEntry& e : entries) {
    const bool isDirectory = e.info.isDir && !e.info.isLink;  // a link goes as itself
    // Files pass through the name filter; subdirectories are entered only with includeSubDir.
    if (isDirectory ? !includeSubDir : !MatchesFilter(e.name, filterList)) continue;
    int code = reporter.Ask(WithBackslash(dir.Remote), e.name, isDirectory);
    // Answer 3 ends the loop for this directory only, and the caller's level carries on with its
    // next entry. Any answer other than 1 skips the entry.
    if (code == 3) break;
    if (code != 1) continue;
    TResolvedPath child = Child(dir, e.name);
    if (!isDirectory) {
      if (!handle.RemoveFile(e.name, &error)) {
        return Fail(kErrDeleteFile, text::Format("Unable to delete file: %s", child.Remote.c_str()));
      }
      reporter.Deleted(WithBackslash(dir.Remote), e.name, false);
      continue;
    }
    std::unique_ptr<platform::TRootedDir> sub = handle.OpenDir(e.name, &error);
    if (!sub) return Fail(kErrDeleteDir, text::Format("Unable to delete directory: %s: %s", child.Remote.c_str(), error.c_str()));
    if (!RemoveTree(*sub, child, includeSubDir, filterList, reporter, stopped)) return false;
    // A directory whose RemoveDir fails after its contents were handled is neither reported nor
    // treated as an error.
    if (handle.RemoveDir(e.name, &error)) reporter.Deleted(child.Remote, "", true);
  }
  return true;
}

bool TFileMethods::CleanDir(const std::string& dir, TStream& stream, const TClientCallback& callback) {
  try {
    TResolvedPath p;
    if (!Resolve(dir, TAccess::Write, &p)) return false;
    if (p.Local == FRoot.Root()) return Fail(kErrFailed, "Access denied: the scratch directory cannot be cleaned");
    platform::FileInfo info;
    // A path that does not exist counts as already clean.
    if (!platform::GetFileInfo(p.Local, &info, false)) return true;  // nothing to clean
    if (info.isLink) return Fail(kErrFailed, text::Format("Access denied: %s is a symbolic link", dir.c_str()));
    if (!info.isDir) return Fail(kErrDirMissing, text::Format("Directory does not exist: %s", dir.c_str()));
    std::set<std::string> keys;
    std::string error;
    if (!ReadKeepList(stream, {text::ReplaceAll(dir, "/", "\\"), p.Remote}, &keys, &error)) {
      return Fail(kErrFailed, error);
    }
    std::string leaf;
    std::unique_ptr<platform::TRootedDir> parent = OpenParent(p, false, &leaf);
    std::unique_ptr<platform::TRootedDir> handle = parent ? parent->OpenDir(leaf, &error) : nullptr;
    if (!handle) return parent ? Fail(kErrFailed, text::Format("Access denied: %s: %s", dir.c_str(), error.c_str())) : false;
    TReporter reporter(callback);
    bool allRemoved = false;
    const std::string top = WithBackslash(p.Remote);
    // Keys are relative to the cleaned directory: with top "proj\", the remote "proj\obj\a.o" is
    // looked up as KeepKey("obj\a.o"). The min guards against a remote shorter than top.
    auto keep = [&keys, &top](const std::string& remote) {
      return keys.count(KeepKey(remote.substr(std::min(top.size(), remote.size())))) > 0;
    };
    if (!CleanTree(*handle, p, keep, reporter, &allRemoved)) return false;
    // When something was kept, the directory itself stays; when all its contents went, it is
    // removed too.
    if (!allRemoved) return true;
    if (!parent->RemoveDir(leaf, &error)) {
      return Fail(kErrDeleteDir, text::Format("Unable to delete directory: %s", p.Remote.c_str()));
    }
    reporter.Deleted(p.Remote, "", true);
    return true;
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

// keep is asked with each entry's remote path; allRemoved tells whether
// everything in dir went.
bool TFileMethods::CleanTree(const platform::TRootedDir& handle, const TResolvedPath& dir,
                             const std::function<bool(const std::string&)>& keep, TReporter& reporter,
                             bool* allRemoved) {
  std::vector<platform::DirEntry> entries;
  std::string error;
  if (!handle.List(&entries, &error)) return Fail(kErrFailed, error);
  size_t removed = 0;
  for (const platform::DirEntry& e : entries) {
    TResolvedPath child = Child(dir, e.name);
    // Directories are checked against keep too, so a kept directory is left whole and counts as
    // not removed.
    if (keep(child.Remote)) continue;
    const bool isDirectory = e.info.isDir && !e.info.isLink;
    if (!isDirectory) {
      if (!handle.RemoveFile(e.name, &error)) {
        return Fail(kErrDeleteFile, text::Format("Unable to delete file: %s", child.Remote.c_str()));
      }
      ++removed;
      reporter.Deleted(WithBackslash(dir.Remote), e.name, false);
      continue;
    }
    std::unique_ptr<platform::TRootedDir> sub = handle.OpenDir(e.name, &error);
    if (!sub) return Fail(kErrDeleteDir, text::Format("Unable to delete directory: %s: %s", child.Remote.c_str(), error.c_str()));
    bool subRemoved = false;
    if (!CleanTree(*sub, child, keep, reporter, &subRemoved)) return false;
    if (subRemoved) {
      if (!handle.RemoveDir(e.name, &error)) {
        return Fail(kErrDeleteDir, text::Format("Unable to delete directory: %s", child.Remote.c_str()));
      }
      ++removed;
      reporter.Deleted(child.Remote, "", true);
    }
  }
  *allRemoved = removed == entries.size();
  return true;
}

// --- Links -------------------------------------------------------------------

bool TFileMethods::ResolveLinks(const std::string& local, std::string* target) {
  // Links are followed only while the path stays inside the link's own folder. Each round replaces
  // the first link found below that folder with its target, either absolute or relative to the
  // link's parent, plus the remaining parts. For example, "/s/p/l" pointing to "../q" normalises
  // to "/s/q", which lies outside "/s/p/", so the walk ends there. More than 40 links fail as a
  // loop.
  const std::string floor = ParentOf(local);
  std::string current = local;
  int hops = 0;
  for (;;) {
    if (floor != "/" && !text::StartsWith(current, floor + "/")) break;  // left the link's folder: as it stands
    std::string rest = floor == "/" ? current.substr(1) : current.substr(floor.size() + 1);
    std::vector<std::string> parts = text::Split(rest, '/');
    std::string walked = floor;
    bool expanded = false;
    for (size_t i = 0; i < parts.size(); ++i) {
      walked = walked == "/" ? "/" + parts[i] : walked + "/" + parts[i];
      platform::FileInfo info;
      if (!platform::GetFileInfo(walked, &info, false) || !info.isLink) continue;
      if (++hops > 40) return Fail(kErrFailed, "Too many levels of symbolic links");
      std::string link, error;
      if (!platform::ReadSymLink(walked, &link, &error)) return Fail(kErrFailed, error);
      std::string next = (!link.empty() && link[0] == '/') ? link : ParentOf(walked) + "/" + link;
      for (size_t j = i + 1; j < parts.size(); ++j) next += "/" + parts[j];
      if (!NormalizeLocal(next, &current)) return Fail(kErrFailed, "Invalid link target: " + link);
      expanded = true;
      break;
    }
    if (!expanded) break;
  }
  *target = current;
  return true;
}

bool TFileMethods::GetSymLinkTargetPath(const std::string& path, std::string* targetPath) {
  try {
    TResolvedPath p;
    if (!Resolve(path, TAccess::Read, &p)) return false;
    platform::FileInfo info;
    if (!platform::GetFileInfo(p.Local, &info, false)) {
      return Fail(kErrFileMissing, text::Format("File does not exist: %s", path.c_str()));
    }
    if (!info.isLink) {
      *targetPath = p.Remote;
      return true;
    }
    std::string local;
    if (!ResolveLinks(p.Local, &local)) return false;
    // A relative request whose target lies inside the root gets the root-relative remote form
    // back. Otherwise it gets the local path with backslashes: "/tmp/x/a" gives "\tmp\x\a".
    const bool absoluteRequest = !p.Remote.empty() && p.Remote[0] == '\\';
    *targetPath = !absoluteRequest && FRoot.Contains(local) ? FRoot.RemoteForm(local)
                                                            : text::ReplaceAll(local, "/", "\\");
    return true;
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

bool TFileMethods::CreateSymLink(const std::string& path, const std::string& linkPath) {
  try {
    TResolvedPath target, link;
    if (!Resolve(path, TAccess::Read, &target) || !Resolve(linkPath, TAccess::Write, &link)) return false;
    if (link.Local == FRoot.Root()) return Fail(kErrFailed, "Access denied: the scratch directory stays");
    std::string error, leaf;
    std::unique_ptr<platform::TRootedDir> parent = OpenParent(link, true, &leaf);
    if (!parent) return false;
    platform::FileInfo info;
    // An existing non-directory at the link path is replaced. A real directory there is refused.
    // Missing parents are created above.
    if (parent->Stat(leaf, &info)) {
      if (info.isDir && !info.isLink) {
        return Fail(kErrFailed, text::Format("A directory is in the way: %s", linkPath.c_str()));
      }
      if (!parent->RemoveFile(leaf, &error)) return Fail(kErrDeleteFile, error);
    }
    // The link stores the target's resolved local path, not the client's spelling.
    if (!parent->MakeSymLink(target.Local, leaf, &error)) return Fail(kErrFailed, error);
    return true;
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

}  // namespace srv
