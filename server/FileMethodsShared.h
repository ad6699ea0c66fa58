// What the parts of TFileMethods share (internal to server/FileMethods*.cpp):
// attribute bits of the protocol, name masks, and the small path steps
// between local ("/") and remote ("\") forms.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "proxy/FilterList.h"
#include "server/ServerPaths.h"

namespace srv::files {

constexpr int32_t kAttrDirectory = 0x10;
constexpr int32_t kAttrArchive = 0x20;


// The directory of a local path ("." for a bare name, "/" at the top).
inline std::string ParentOf(const std::string& local) {
  size_t slash = local.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : local.substr(0, slash);
}

// The last part of a local path.
inline std::string NameOf(const std::string& local) {
  size_t slash = local.rfind('/');
  return slash == std::string::npos ? local : local.substr(slash + 1);
}

// A remote directory with one trailing backslash ("" stays "").
inline std::string WithBackslash(const std::string& remote) {
  return remote.empty() || remote.back() == '\\' ? remote : remote + "\\";
}

// The entry name of the directory dir, in both forms.
inline TResolvedPath Child(const TResolvedPath& dir, const std::string& name) {
  TResolvedPath child;
  child.Local = dir.Local == "/" ? "/" + name : dir.Local + "/" + name;
  child.Remote = dir.Remote.empty() ? name : WithBackslash(dir.Remote) + name;
  return child;
}

}  // namespace srv::files
