// GetSymLinkTargetPath and CreateSymLink.
#include <exception>
#include <string>
#include <vector>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/RootedDir.h"
#include "server/FileMethods.h"
#include "server/FileMethodsShared.h"

namespace srv {

using namespace files;

// Walks the path component by component below the link's own parent (floor), replaces the first
// link met by its target plus the remaining components, normalises, and starts over until no
// component is a link.
bool TFileMethods::ResolveLinks(const std::string& local, std::string* target) {
  const std::string floor = ParentOf(local);
  std::string current = local;
  int hops = 0;
  for (;;) {
    // Once the path leaves the floor it is returned as it stands, with no further links expanded.
    if (floor != "/" && !text::StartsWith(current, floor + "/")) break;  // left the link's folder: as it stands
    std::string rest = floor == "/" ? current.substr(1) : current.substr(floor.size() + 1);
    std::vector<std::string> parts = text::Split(rest, '/');
    std::string walked = floor;
    bool expanded = false;
    for (size_t i = 0; i < parts.size(); ++i) {
      walked = walked == "/" ? "/" + parts[i] : walked + "/" + parts[i];
      platform::FileInfo info;
      // Not following links here, so each component is checked as the link itself; missing
      // components are passed over.
      if (!platform::GetFileInfo(walked, &info, false) || !info.isLink) continue;
      // A cap of 40 expansions ends cycles such as a link pointing to itself.
      if (++hops > 40) return Fail(kErrFailed, "Too many levels of symbolic links");
      std::string link, error;
      if (!platform::ReadSymLink(walked, &link, &error)) return Fail(kErrFailed, error);
      // A relative target counts from the link's directory: with floor /s/a and /s/a/x pointing to
      // ../b, next is /s/a/../b, normalised to /s/b, which lies outside /s/a, so the walk stops
      // there.
      std::string next = (!link.empty() && link[0] == '/') ? link : ParentOf(walked) + "/" + link;
      for (size_t j = i + 1; j < parts.size(); ++j) next += "/" + parts[j];
      if (!NormalizeLocal(next, &current)) return Fail(kErrFailed, "Invalid link target: " + link);
      expanded = true;
      // Leaves the inner loop so the outer one restarts from the floor on the rewritten path.
      break;
    }
    if (!expanded) break;
  }
  *target = current;
  return true;
}

bool TFileMethods::GetSymLinkTargetPath(const std::string& path, std::string* targetPath) {
  try {
    TResolvedPath p;
    if (!Resolve(path, TAccess::Read, &p)) return false;
    platform::FileInfo info;
    // Checked without following, so a dangling link still exists here and goes on to resolution.
    if (!platform::GetFileInfo(p.Local, &info, false)) {
      return Fail(kErrFileMissing, text::Format("File does not exist: %s", path.c_str()));
    }
    if (!info.isLink) {
      *targetPath = p.Remote;
      return true;
    }
    std::string local;
    if (!ResolveLinks(p.Local, &local)) return false;
    // A request starting with a backslash gets the local path with backslashes; a relative one
    // gets the scratch-relative form when the target lies inside the scratch directory.
    const bool absoluteRequest = !p.Remote.empty() && p.Remote[0] == '\\';
    *targetPath = !absoluteRequest && FRoot.Contains(local) ? FRoot.RemoteForm(local)
                                                            : text::ReplaceAll(local, "/", "\\");
    return true;
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

bool TFileMethods::CreateSymLink(const std::string& path, const std::string& linkPath) {
  try {
    TResolvedPath target, link;
    // The target needs only read access and may lie anywhere; the link itself must be writable.
    if (!Resolve(path, TAccess::Read, &target) || !Resolve(linkPath, TAccess::Write, &link)) return false;
    if (link.Local == FRoot.Root()) return Fail(kErrFailed, "Access denied: the scratch directory stays");
    std::string error, leaf;
    std::unique_ptr<platform::TRootedDir> parent = OpenParent(link, true, &leaf);
    if (!parent) return false;
    platform::FileInfo info;
    // An existing file or link at the link's name is replaced; a real directory stops the call.
    if (parent->Stat(leaf, &info)) {
      if (info.isDir && !info.isLink) {
        return Fail(kErrFailed, text::Format("A directory is in the way: %s", linkPath.c_str()));
      }
      if (!parent->RemoveFile(leaf, &error)) return Fail(kErrDeleteFile, error);
    }
    if (!parent->MakeSymLink(target.Local, leaf, &error)) return Fail(kErrFailed, error);
    return true;
  } catch (const std::exception& e) {
    return Fail(kErrFailed, e.what());
  }
}

}  // namespace srv
