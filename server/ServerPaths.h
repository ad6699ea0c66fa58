// Where a client's path lands on the server. Remote paths arrive with
// backslashes (or slashes) and maybe a drive letter; Resolve is the one
// mapping from such a path to a path of this machine:
//  - "X:\rest" becomes "x__drive\rest" (as the client maps drives), relative;
//  - a relative path lies below the scratch directory;
//  - an absolute path ("\SDKs\A.sdk\usr") names that path of this machine;
//  - "." and ".." parts are resolved by name; a relative path that climbs
//    above the scratch directory is refused.
// Writes and removals (TAccess::Write) must stay inside the scratch
// directory and may not pass through a symbolic link below it; reads may go
// anywhere (that is how an SDK is mirrored).
#pragma once

#include <string>

namespace srv {

enum class TAccess { Read, Write };

struct TResolvedPath {
  std::string Local;   // the path on this machine ("/" separators, no trailing one)
  std::string Remote;  // the client's path, normalised: backslashes, no "." or "..", no trailing backslash
};

class TScratchRoot {
 public:
  // root: an absolute directory; a trailing separator is ignored.
  explicit TScratchRoot(std::string root);
  const std::string& Root() const { return FRoot; }

  bool Resolve(const std::string& remotePath, TAccess access, TResolvedPath* out, std::string* error) const;
  // True when local (normalised) is the root or below it.
  bool Contains(const std::string& local) const;
  // The client's form of a local path: relative to the root when inside it,
  // else the absolute path with backslashes.
  std::string RemoteForm(const std::string& local) const;
  // The part of local below the root, "/" separated ("" for the root itself);
  // local must be inside the root.
  std::string Below(const std::string& local) const;
  // True when no existing part of local below the root is a symbolic link
  // (the last part itself is not examined).
  bool NoLinkBelowRoot(const std::string& local) const;

 private:
  std::string FRoot;  // without a trailing separator ("/" stays "/")
};

// "/a/b/./c/../d" -> "/a/b/d"; false when ".." climbs above the start.
bool NormalizeLocal(const std::string& path, std::string* out);
// Joins a remote directory and name with one backslash.
std::string JoinRemote(const std::string& dir, const std::string& name);

}  // namespace srv
