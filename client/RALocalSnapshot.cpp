#include "client/RALocalSnapshot.h"

#include <vector>

#include "client/RAPaths.h"

namespace ra {

void TLocalSnapshot::Load(const std::string& dir) {
  if (FLoaded && dir == FDir) return;
  FDir = dir;
  FLoaded = true;
  FFiles.clear();
  FTouched.clear();
  std::vector<platform::DirEntry> entries;
  std::string error;
  const std::string path = MakeExtendedPath(dir);
  FReadable = platform::ListDirectory(path, &entries, &error);
  FDirExists = FReadable || platform::DirExists(path);
  if (!FReadable && FDirExists) return;  // unreadable: every name is looked up
  FReadable = true;                      // a missing folder holds nothing
  FHasFiles = false;
  for (platform::DirEntry& e : entries) {
    FHasFiles = FHasFiles || !e.info.isDir;
    FFiles.emplace(std::move(e.name), e.info);
  }
}

TLocalSnapshot::TFound TLocalSnapshot::Find(const std::string& name, platform::FileInfo* info) const {
  if (!FLoaded || !FReadable || FTouched.count(name)) return TFound::Unknown;
  auto it = FFiles.find(name);
  if (it == FFiles.end()) return FHasFiles ? TFound::Unknown : TFound::No;
  if (it->second.isLink) return TFound::Unknown;
  *info = it->second;
  return TFound::Yes;
}

}  // namespace ra
