/*
 * Deletes cached copies for remote paths. RemoveLocalFile and RemoveLocalFiles first place the
 * remote path below the sysroot through CachedPath, then either delete one file or hand a
 * directory and a mask to RemoveLocalDirectory. RemoveLocalDirectory checks InsideSysRoot,
 * recurses through WalkDirectory and finally climbs with RemoveEmptyParents. Each successful
 * deletion goes to the optional FDeleted callback; refusals and listing failures go to FLastError
 * and FLastErrNo through Fail, which returns false so callers can return its result.
 */
#include "client/RALocalRemove.h"

#include <vector>

#include "client/RALocalListing.h"
#include "client/RAPaths.h"
#include "common/Text.h"
#include "platform/FileSystem.h"

namespace ra {

// The error number Fail records for every refusal and listing failure here.
constexpr int32_t kErrRaised = 9;

// An empty sysRoot stays empty, which makes InsideSysRoot refuse everything; otherwise the stored
// form is absolute and ends with a separator, so prefix tests compare whole directory names.
TLocalRemover::TLocalRemover(std::string sysRoot, std::string sdkPath, TDeletedFunc deleted)
    : FSysRoot(sysRoot.empty() ? std::string() : IncludeTrailingSeparator(AbsoluteLocalPath(sysRoot))),
      FSDKPath(std::move(sdkPath)),
      FDeleted(std::move(deleted)) {}

bool TLocalRemover::Fail(const std::string& message) {
  FLastError = message;
  FLastErrNo = kErrRaised;
  return false;
}

void TLocalRemover::Report(const std::string& dir, const std::string& name) {
  if (FDeleted) FDeleted(dir, name);
}

bool TLocalRemover::CachedPath(const std::string& remotePath, bool mask, std::string* local) {
  std::string error;
  // Drive letters become a directory first (C:\x turns into c__drive\x), so a drive path can sit
  // below the sysroot; mask picks ToSysRootMask so "*" and "?" pass the name check.
  const std::string mapped = MapDrivePath(remotePath);
  bool ok = mask ? ToSysRootMask(FSysRoot, FSDKPath, mapped, local, &error)
                 : ToSysRootPath(FSysRoot, FSDKPath, mapped, local, &error);
  if (!ok) return Fail(error);
  return true;
}

// True for the sysroot itself or a path below it that reaches its place
// without passing through a symbolic link.
bool TLocalRemover::InsideSysRoot(const std::string& path) {
  if (FSysRoot.empty()) return false;  // without a cache directory nothing is ours to delete
  std::string p = IncludeTrailingSeparator(AbsoluteLocalPath(path));
  // The sysroot ends in a separator, so with sysroot /a/b/ the path /a/bc/ fails here instead of
  // matching as a prefix.
  if (!text::StartsWith(p, FSysRoot)) return false;
  std::string walked = ExcludeTrailingSeparator(FSysRoot);
  // Each part below the sysroot is looked up one level deeper at a time, so a link at any level
  // refuses the whole path.
  for (const std::string& part : text::Split(p.substr(FSysRoot.size()), kLocalStyle.Separator)) {
    if (part.empty()) continue;
    walked += kLocalStyle.Separator + part;
    platform::FileInfo info;
    if (!platform::GetFileInfo(MakeExtendedPath(walked), &info, false)) break;  // the rest does not exist
    if (info.isLink) return false;
  }
  return true;
}

bool TLocalRemover::RemoveLocalFile(const std::string& path) {
  std::string local;
  if (!CachedPath(path, true, &local)) return false;
  std::string dir;
  bool includeSubDir = false;
  nlohmann::json filterList;
  if (HasFileFilter(local, dir, includeSubDir, filterList, kLocalStyle)) {
    return RemoveLocalDirectory(dir, includeSubDir, nullptr, filterList, true);
  }
  std::string parent = DirPart(local, kLocalStyle);
  // Only the parent is checked against the sysroot and its links.
  if (!InsideSysRoot(parent)) return Fail(text::Format("Path outside the local cache refused: %s", path.c_str()));
  std::string ignored;
  // A failed removal is ignored; only a removal that succeeded is reported.
  if (platform::RemoveFile(MakeExtendedPath(local), &ignored)) Report(parent, FileNamePart(local, kLocalStyle));
  return true;
}

bool TLocalRemover::RemoveLocalFiles(const std::string& dir, bool includeSubDir, const TAcceptFunc& filter) {
  std::string local;
  if (!CachedPath(dir, false, &local)) return false;
  return RemoveLocalDirectory(local, includeSubDir, filter, nullptr, true);
}

bool TLocalRemover::RemoveLocalDirectory(const std::string& dir, bool includeSubDir, const TAcceptFunc& filter,
                                         const nlohmann::json& filterList, bool removeEmptyParents) {
  // Absolute and ending in a separator, so WalkDirectory can append entry names directly.
  std::string d = IncludeTrailingSeparator(AbsoluteLocalPath(dir));
  if (!InsideSysRoot(d)) return Fail(text::Format("Path outside the local cache refused: %s", dir.c_str()));
  bool result = WalkDirectory(d, includeSubDir, filter, filterList);
  // The upward clean-up runs only after a walk that returned true.
  if (removeEmptyParents && result) result = RemoveEmptyParents(d);
  return result;
}

bool TLocalRemover::WalkDirectory(const std::string& dir, bool includeSubDir, const TAcceptFunc& filter,
                                  const nlohmann::json& filterList) {
  std::vector<TLocalEntry> entries;
  std::string error;
  if (!ListLocalDirectory(dir, includeSubDir, filterList, &entries, &error)) {
    Fail(error);  // the walk is skipped; the result stays true
    return true;
  }
  bool result = true;
  for (const TLocalEntry& entry : entries) {
    // A link is removed as itself, never followed.
    bool isDirectory = entry.IsDirectory && !entry.IsLink;
    int32_t flags = 0;
    // Without a filter every listed entry is taken; a code other than 1 or 3 skips the entry.
    int code = filter ? filter(dir, entry.Name, isDirectory, flags) : 1;
    // 3 ends only this directory's loop; the parent's walk goes on with its next entry.
    if (code == 3) break;
    if (code != 1) continue;
    std::string path = dir + entry.Name;
    std::string ignored;
    if (!isDirectory) {
      if (platform::RemoveFile(MakeExtendedPath(path), &ignored)) Report(dir, entry.Name);
      continue;
    }
    // The subdirectory is emptied first; if something was skipped or left in it, the RemoveDir
    // below fails and that failure is ignored.
    result = WalkDirectory(path + kLocalStyle.Separator, includeSubDir, filter, filterList);
    // A directory is reported with its full path as dir and an empty name.
    if (platform::RemoveDir(MakeExtendedPath(path), &ignored)) Report(path, "");
  }
  return result;
}

bool TLocalRemover::RemoveEmptyParents(const std::string& dir) {
  // The sysroot ends with a separator, so it never passes this test itself.
  std::string d = ExcludeTrailingSeparator(dir);
  // With sysroot /s/ and dir /s/a/b/ this tries /s/a/b, then /s/a, and stops at /s because /s does
  // not start with /s/.
  while (text::StartsWith(d, FSysRoot) && d.size() > FSysRoot.size()) {
    std::string ignored;
    if (platform::RemoveDir(MakeExtendedPath(d), &ignored)) {
      Report(d, "");
    } else if (platform::PathExists(MakeExtendedPath(d))) {
      break;
    }
    d = ExcludeTrailingSeparator(DirPart(d, kLocalStyle));
  }
  return true;
}

}  // namespace ra
