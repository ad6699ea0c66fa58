// The files of one local folder with their time stamps and sizes, read in
// one pass, so that a remote listing is compared against the local copies
// without a lookup per file. Only what it saw is trusted: a name it lacks
// (a file system may ignore case) or a file written since is looked up
// again; only a folder that held no files answers "missing" by itself.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/FileSystem.h"

namespace ra {

class TLocalSnapshot {
 public:
  enum class TFound { Yes, No, Unknown };

  // Reads dir (local form, ending in a separator or not) unless it is the
  // folder read last.
  void Load(const std::string& dir);
  const std::string& Dir() const { return FDir; }
  // The entry name of the loaded folder: Yes with its information (a
  // symbolic link answers Unknown).
  TFound Find(const std::string& name, platform::FileInfo* info) const;
  // The folder exists (it was there when read, or was created since).
  bool DirExists() const { return FDirExists; }
  void SetDirCreated() { FDirExists = true; }
  // name is written or removed: look it up again from now on.
  void Touch(const std::string& name) { FTouched.insert(name); }
  bool Touched(const std::string& name) const { return FTouched.count(name) != 0; }

 private:
  std::string FDir;
  bool FLoaded = false;
  bool FKnown = false;     // what the folder holds is known (read, or no folder)
  bool FDirExists = false;
  bool FHasFiles = false;  // anything but folders was there
  std::unordered_map<std::string, platform::FileInfo> FEntries;
  std::unordered_set<std::string> FTouched;
};

}  // namespace ra
