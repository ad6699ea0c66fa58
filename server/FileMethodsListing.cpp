// ListFiles and ListFilesEx: one directory's entries as the protocol's flat
// arrays.
#include <exception>
#include <string>
#include <vector>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "server/FileMethods.h"
#include "server/FileMethodsShared.h"

namespace srv {

using namespace files;
using nlohmann::json;

// No filter and no translation mark, so entries have two or five elements.
json TFileMethods::ListFiles(const std::string& dir, int32_t attr, bool includesTimeStamp) {
  return List(dir, attr, includesTimeStamp, nullptr, false);
}

// Time stamps are always included, giving six elements per entry.
json TFileMethods::ListFilesEx(const std::string& dir, int32_t attr, const json& filterList) {
  return List(dir, attr, true, filterList, true);
}

json TFileMethods::List(const std::string& dir, int32_t attr, bool withTimeStamps, const json& filterList,
                        bool withTranslationMark) {
  try {
    TResolvedPath p;
    if (!Resolve(dir, TAccess::Read, &p)) return nullptr;
    std::vector<platform::DirEntry> entries;
    std::string error;
    if (!platform::ListDirectory(p.Local, &entries, &error)) {
      // A missing directory gets its own code; any other listing failure passes the platform's
      // error text on.
      if (!platform::DirExists(p.Local)) Fail(kErrDirMissing, text::Format("Directory does not exist: %s", dir.c_str()));
      else Fail(kErrFailed, error);
      return nullptr;
    }
    const bool wantDirs = (attr & kAttrDirectory) != 0;
    // attr 0 lists files only, 16 directories only, and 0x11 both.
    const bool wantFiles = attr == 0 || (attr & ~kAttrDirectory) != 0;
    json result = json::array({p.Remote});
    for (const platform::DirEntry& e : entries) {
      platform::FileInfo info = e.info;
      // Links are followed to what they point to; a dangling link is left out silently.
      if (info.isLink && !platform::GetFileInfo(Child(p, e.name).Local, &info)) continue;  // a dangling link
      // The filter list only ever excludes files; directories pass whatever it holds.
      if (info.isDir ? !wantDirs : (!wantFiles || !MatchesFilterList(e.name, filterList))) continue;
      result.push_back(e.name);
      result.push_back(std::to_string(info.isDir ? kAttrDirectory : kAttrArchive));
      if (!withTimeStamps) continue;
      TTimeStamp ts = StampOf(info.mtimeMs);
      result.push_back(std::to_string(ts.Date));
      result.push_back(std::to_string(ts.Time));
      // Directories report size 0.
      result.push_back(std::to_string(info.isDir ? 0 : info.size));
      if (!withTranslationMark) continue;
      const bool stub = !info.isDir && text::EndsWith(e.name, ".tbd") && NeedsTranslation(Child(p, e.name));
      // Non-stubs get an empty string, so every entry keeps six elements.
      result.push_back(stub ? "t" : "");
    }
    return result;
  } catch (const std::exception& e) {
    Fail(kErrFailed, e.what());
    return nullptr;
  }
}

}  // namespace srv
