// RemoveFile, RemoveFiles and CleanDir. The walks go from open directories
// of the scratch directory, never through a link, and tell the client of
// each deletion (and ask it about each entry) as the header describes.
#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/RootedDir.h"
#include "server/FileMethods.h"
#include "server/FileMethodsShared.h"
#include "server/KeepList.h"

namespace srv {

using namespace files;
using nlohmann::json;

// Deletion reports and filter questions to the client's callback. Answer 4
// stops further reports (or questions, which then take every entry).
class TFileMethods::TReporter {
 public:
  explicit TReporter(const TClientCallback& callback) : FCallback(callback) {}

  // Questions are sent as [true, dir, name, isDirectory]. With no callback, or after a quiet
  // answer, every entry is taken. The quiet answer itself also counts as go on for the entry just
  // asked about.
  int Ask(const std::string& dir, const std::string& name, bool isDirectory) {
    if (!FCallback || FNoQuestions) return kAnswerGoOn;
    int code = AnswerCode(FCallback(nlohmann::json::array({true, dir, name, isDirectory})));
    if (code == kAnswerQuiet) {
      FNoQuestions = true;
      return kAnswerGoOn;
    }
    return code;
  }

  // Reports are sent as [false, dir, name, isDirectory]. A quiet answer only stops later reports;
  // questions continue.
  void Deleted(const std::string& dir, const std::string& name, bool isDirectory) {
    if (!FCallback || FNoReports) return;
    if (AnswerCode(FCallback(nlohmann::json::array({false, dir, name, isDirectory}))) == kAnswerQuiet) FNoReports = true;
  }

 private:
  // The callback is held by reference, so a reporter must not outlive the callback it was built
  // from; here each one is local to the method that creates it.
  const TClientCallback& FCallback;
  bool FNoQuestions = false;
  bool FNoReports = false;
};

bool TFileMethods::RemoveFile(const std::string& path, const TClientCallback& callback) {
  try {
    TResolvedPath p;
    if (!Resolve(path, TAccess::Write, &p)) return false;
    // The scratch root itself can never be removed, only what is inside it.
    if (p.Local == FRoot.Root()) return Fail(kErrFailed, "Access denied: the scratch directory stays");
    platform::FileInfo info;
    if (!platform::GetFileInfo(p.Local, &info, false)) {
      return Fail(kErrFileMissing, text::Format("File does not exist: %s", path.c_str()));
    }
    std::string error, leaf;
    // The entry is checked again through its opened parent, so the deletion acts on the entry that
    // handle sees.
    std::unique_ptr<platform::TRootedDir> parent = OpenParent(p, false, &leaf);
    if (!parent) return false;
    if (!parent->Stat(leaf, &info)) return Fail(kErrFileMissing, text::Format("File does not exist: %s", path.c_str()));
    // A link to a directory counts as a file: the link is removed and its target is left alone.
    bool isDirectory = info.isDir && !info.isLink;
    if (isDirectory ? !parent->RemoveDir(leaf, &error) : !parent->RemoveFile(leaf, &error)) {
      return Fail(isDirectory ? kErrDeleteDir : kErrDeleteFile,
                  text::Format(isDirectory ? "Unable to delete directory: %s" : "Unable to delete file: %s",
                               path.c_str()));
    }
    // The remote path is split at its last backslash. For example, "a\b\c.txt" gives dir "a\b\"
    // and name "c.txt", and "c.txt" gives dir "" and name "c.txt".
    size_t cut = p.Remote.rfind('\\');
    std::string dir = cut == std::string::npos ? std::string() : p.Remote.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? p.Remote : p.Remote.substr(cut + 1);
    // The reporter is created only after a successful deletion. The client's answer cannot change
    // the result.
    TReporter reporter(callback);
    if (isDirectory) {
      // A directory is reported with its full remote path as dir and an empty name, the same form
      // RemoveTree and CleanTree use.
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
    if (!platform::GetFileInfo(p.Local, &info, false) || !info.isDir) {
      // A link where a directory is expected gets its own message and is never walked.
      if (info.isLink) return Fail(kErrFailed, text::Format("Access denied: %s is a symbolic link", dir.c_str()));
      return Fail(kErrDirMissing, text::Format("Directory does not exist: %s", dir.c_str()));
    }
    std::unique_ptr<platform::TRootedDir> handle = OpenInside(p);
    if (!handle) return false;
    TReporter reporter(callback);
    bool stopped = false;
    // Only the contents are removed; the directory named by dir stays.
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
    // The filter list applies only to files. Directories are entered only when includeSubDir is
    // set.
    if (isDirectory ? !includeSubDir : !MatchesFilterList(e.name, filterList)) continue;
    int code = reporter.Ask(WithBackslash(dir.Remote), e.name, isDirectory);
    // Stop ends the loop at this level only. Any answer other than stop or go on skips just this
    // entry.
    if (code == kAnswerStop) break;
    if (code != kAnswerGoOn) continue;
    TResolvedPath child = Child(dir, e.name);
    if (!isDirectory) {
      if (!handle.RemoveFile(e.name, &error)) {
        return Fail(kErrDeleteFile, text::Format("Unable to delete file: %s", child.Remote.c_str()));
      }
      reporter.Deleted(WithBackslash(dir.Remote), e.name, false);
      continue;
    }
    // The subdirectory is opened through the current handle and emptied before it is removed.
    std::unique_ptr<platform::TRootedDir> sub = handle.OpenDir(e.name, &error);
    if (!sub) return Fail(kErrDeleteDir, text::Format("Unable to delete directory: %s: %s", child.Remote.c_str(), error.c_str()));
    if (!RemoveTree(*sub, child, includeSubDir, filterList, reporter, stopped)) return false;
    // The directory is removed only if it is now empty. If entries inside were filtered or
    // skipped, it stays without an error and without a report.
    if (handle.RemoveDir(e.name, &error)) reporter.Deleted(child.Remote, "", true);
  }
  return true;
}

bool TFileMethods::CleanDir(const std::string& dir, TStream& stream, const TClientCallback& callback) {
  try {
    TResolvedPath p;
    if (!Resolve(dir, TAccess::Write, &p)) return false;
    // The scratch root itself may not be cleaned.
    if (p.Local == FRoot.Root()) return Fail(kErrFailed, "Access denied: the scratch directory cannot be cleaned");
    platform::FileInfo info;
    // A directory that does not exist counts as already clean.
    if (!platform::GetFileInfo(p.Local, &info, false)) return true;  // nothing to clean
    if (info.isLink) return Fail(kErrFailed, text::Format("Access denied: %s is a symbolic link", dir.c_str()));
    if (!info.isDir) return Fail(kErrDirMissing, text::Format("Directory does not exist: %s", dir.c_str()));
    std::set<std::string> keys;
    std::string error;
    // Keep-list lines may name entries under the directory as the client gave it (with slashes
    // turned into backslashes) or under its remote form; ReadKeepList strips either prefix.
    if (!ReadKeepList(stream, {text::ReplaceAll(dir, "/", "\\"), p.Remote}, &keys, &error)) {
      return Fail(kErrFailed, error);
    }
    std::string leaf;
    std::unique_ptr<platform::TRootedDir> parent = OpenParent(p, false, &leaf);
    // The directory is opened through its parent so that the parent can remove it later, once it
    // is empty.
    std::unique_ptr<platform::TRootedDir> handle = parent ? parent->OpenDir(leaf, &error) : nullptr;
    // If the parent could not be opened, false is returned without setting a new error.
    if (!handle) return parent ? Fail(kErrFailed, text::Format("Access denied: %s: %s", dir.c_str(), error.c_str())) : false;
    TReporter reporter(callback);
    bool allRemoved = false;
    const std::string top = WithBackslash(p.Remote);
    auto keep = [&keys, &top](const std::string& remote) {
      // The top prefix is cut before the key is built. For example, with top "proj\", the path
      // "proj\bin\a.o" gives "bin\a.o", and KeepKey lowercases it. std::min guards against a path
      // shorter than top.
      return keys.count(KeepKey(remote.substr(std::min(top.size(), remote.size())))) > 0;
    };
    if (!CleanTree(*handle, p, keep, reporter, &allRemoved)) return false;
    // If anything was kept, the directory stays and the clean still succeeds.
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
  // removed counts the entries that actually went, for the allRemoved test at the end.
  size_t removed = 0;
  for (const platform::DirEntry& e : entries) {
    TResolvedPath child = Child(dir, e.name);
    // A kept directory is skipped as a whole; nothing below it is visited.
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
    // A subdirectory is removed only if everything inside it went, so one kept file keeps every
    // directory above it.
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

}  // namespace srv
