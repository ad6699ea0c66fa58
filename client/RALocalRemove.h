// Removal of cached copies below the sysroot: single files, selections with
// wildcards, and directory walks, followed by the upward clean-up of
// directories that became empty. Nothing outside the sysroot is ever
// deleted: paths are mapped into it by ToSysRootPath, a walk never descends
// into a symbolic link, a path through a linked directory is refused, and the
// clean-up stops below the sysroot itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace ra {

// A listener's Deleted(Dir, Name): Name empty for a directory.
using TDeletedFunc = std::function<void(const std::string& dir, const std::string& name)>;
// A filter's Accept: 1 take, 2 skip, 3 stop walking the current directory.
using TAcceptFunc = std::function<int(const std::string& dir, const std::string& name, bool isDirectory,
                                      int32_t& flags)>;

class TLocalRemover {
 public:
  // sysRoot: the cache directory (a trailing separator is added; empty
  // refuses every removal); sdkPath:
  // the remote SDK prefix dropped from cached names; deleted may be empty.
  TLocalRemover(std::string sysRoot, std::string sdkPath, TDeletedFunc deleted);

  // The cached copy of a remote path, or a selection with wildcards. A file
  // that cannot be deleted or is missing leaves the result true.
  bool RemoveLocalFile(const std::string& path);
  // The cached copy of a remote directory; filter may be empty.
  bool RemoveLocalFiles(const std::string& dir, bool includeSubDir, const TAcceptFunc& filter);
  // Walks a local directory below the sysroot. Result: true, or the result
  // of the last sub-directory visited.
  bool RemoveLocalDirectory(const std::string& dir, bool includeSubDir, const TAcceptFunc& filter,
                            const nlohmann::json& filterList, bool removeEmptyParents);

  const std::string& GetLastError() const { return FLastError; }
  int32_t GetLastErrNo() const { return FLastErrNo; }

 private:
  // remotePath placed below the sysroot; mask: its last parts may hold "*" and "?".
  bool CachedPath(const std::string& remotePath, bool mask, std::string* local);
  bool InsideSysRoot(const std::string& path);
  bool WalkDirectory(const std::string& dir, bool includeSubDir, const TAcceptFunc& filter,
                     const nlohmann::json& filterList);
  bool RemoveEmptyParents(const std::string& dir);
  void Report(const std::string& dir, const std::string& name);
  bool Fail(const std::string& message);

  std::string FSysRoot;
  std::string FSDKPath;
  TDeletedFunc FDeleted;
  std::string FLastError;
  int32_t FLastErrNo = 0;
};

}  // namespace ra
