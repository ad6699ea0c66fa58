/*
 * Keeps one directory listing in memory so Find can answer without touching the disk. Load reads a
 * folder once and resets the touched names; Find returns Unknown whenever the cached listing
 * cannot decide, so the caller then looks the name up itself.
 */
#include "client/RALocalSnapshot.h"

#include <vector>

#include "client/RAPaths.h"

namespace ra {

void TLocalSnapshot::Load(const std::string& dir) {
  if (FLoaded && dir == FDir) return;
  FDir = dir;
  FLoaded = true;
  FEntries.clear();
  FTouched.clear();
  FHasFiles = false;
  std::vector<platform::DirEntry> entries;
  std::string error;
  const std::string path = MakeExtendedPath(dir);
  FKnown = platform::ListDirectory(path, &entries, &error);
  // A folder that exists but could not be listed keeps FKnown false, so Find answers Unknown for
  // every name in it.
  FDirExists = FKnown || platform::DirExists(path);
  if (!FDirExists) FKnown = true;  // a missing folder holds nothing; an unreadable one is looked into per name
  for (platform::DirEntry& e : entries) {
    FHasFiles = FHasFiles || !e.info.isDir;
    FEntries.emplace(std::move(e.name), e.info);
  }
}

TLocalSnapshot::TFound TLocalSnapshot::Find(const std::string& name, platform::FileInfo* info) const {
  if (!FLoaded || !FKnown || FTouched.count(name)) return TFound::Unknown;
  auto it = FEntries.find(name);
  if (it == FEntries.end()) return FHasFiles ? TFound::Unknown : TFound::No;
  if (it->second.isLink) return TFound::Unknown;
  *info = it->second;
  return TFound::Yes;
}

}  // namespace ra
