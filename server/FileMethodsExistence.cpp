// DirExists, FileExists and FileExistsEx (with the archive markers an upload
// leaves).
#include <string>
#include <vector>

#include "common/MarkedNames.h"
#include "common/Text.h"
#include "platform/FileSystem.h"
#include "server/FileMethods.h"
#include "server/FileMethodsShared.h"

namespace srv {

using namespace files;

// False both when dir does not resolve for reading and when nothing, or no directory, is at the
// resolved place; only the resolving step can leave an error text here.
bool TFileMethods::DirExists(const std::string& dir) {
  TResolvedPath p;
  return Resolve(dir, TAccess::Read, &p) && platform::DirExists(p.Local);
}

// stat is reset to its defaults first, so a failed check hands back size -1 and an empty time
// stamp.
bool TFileMethods::FileExists(std::string& path, TFileStat* stat) {
  *stat = TFileStat{};
  TResolvedPath p;
  if (!Resolve(path, TAccess::Read, &p)) return false;
  platform::FileInfo info;
  // A directory counts as a missing file, and path keeps the caller's spelling unless the check
  // succeeds.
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

// time and size are reset first, so every false return leaves size -1.
bool TFileMethods::FileExistsEx(const std::string& dir, const std::string& name, TTimeStamp* time, int64_t* size,
                                int32_t flags) {
  *time = TTimeStamp{};
  *size = -1;
  TResolvedPath p;
  if (!Resolve(JoinRemote(dir, name), TAccess::Read, &p)) return false;
  platform::FileInfo info;
  // In archive mode the size comes from the number in the found file's own marked name, not from
  // its byte count.
  if (platform::GetFileInfo(p.Local, &info) && !info.isDir) {
    *time = StampOf(info.mtimeMs);
    *size = flags == kModeArchive ? GetMarkerNumber(NameOf(p.Local)) : info.size;
    return true;
  }
  // Only archives fall back to markers; other modes simply answer false without an error.
  if (flags != kModeArchive) return false;
  // An archive uploaded before with another size: its marker answers.
  std::string base = RemoveMarker(NameOf(p.Local)) + kMarkerExtension;
  std::vector<platform::DirEntry> entries;
  std::string error;
  // Looks beside the requested name: the first non-directory entry, in listing order, that starts
  // with the unmarked name plus the marker extension and carries a valid number. For a request for
  // x.lib.__RA500 with only x.lib.__RA320 present, size 320 is returned.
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

}  // namespace srv
