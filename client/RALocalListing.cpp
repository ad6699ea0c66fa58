/*
 * Builds the listing of one local directory as TLocalEntry records, keeping subdirectories only
 * when asked and other entries only when MatchesFilterList accepts the name; a symbolic link is
 * classed by its target.
 */
#include "client/RALocalListing.h"

#include "proxy/FilterList.h"
#include "client/RAPaths.h"
#include "platform/FileSystem.h"

namespace ra {

bool ListLocalDirectory(const std::string& dir, bool includeSubDir, const nlohmann::json& filterList,
                        std::vector<TLocalEntry>* entries, std::string* error) {
  entries->clear();
  std::vector<platform::DirEntry> found;
  if (!platform::ListDirectory(MakeExtendedPath(dir), &found, error)) return false;
  for (const platform::DirEntry& e : found) {
    TLocalEntry entry;
    entry.Name = e.name;
    entry.IsLink = e.info.isLink;
    entry.IsDirectory = e.info.isDir;
    if (e.info.isLink) {  // a link is listed as what it points to
      platform::FileInfo target;
      // A target that cannot be read leaves the link classed as a file.
      entry.IsDirectory = platform::GetFileInfo(MakeExtendedPath(dir + e.name), &target) && target.isDir;
    }
    if (entry.IsDirectory) {
      if (includeSubDir) entries->push_back(std::move(entry));
    } else if (MatchesFilterList(entry.Name, filterList)) {
      entries->push_back(std::move(entry));
    }
  }
  return true;
}

}  // namespace ra
