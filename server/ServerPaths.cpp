/*
 * Maps the paths clients send, which use backslashes and may have drive letters, onto local paths
 * under a scratch root. "." and ".." are resolved, and a path that climbs above its start is
 * refused. TScratchRoot keeps the root as a normalized local path. Resolve builds both the local
 * path and a normalized remote spelling. For write access, Resolve also requires the result to lie
 * inside the root and to pass through no symbolic link below it.
 */
#include "server/ServerPaths.h"

#include <vector>

#include "common/Text.h"
#include "platform/FileSystem.h"

namespace srv {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Joins parts below base ("/" for the machine's root).
std::string JoinParts(const std::string& base, const std::vector<std::string>& parts) {
  std::string out = base;
  for (const std::string& part : parts) {
    // A '/' is added only when out does not already end in one, so base "/" with {"a", "b"} gives
    // "/a/b" without a doubled slash.
    if (out.empty() || out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

// Splits p at sep, resolving "." and ".."; false when ".." climbs above the start.
bool SplitResolved(const std::string& p, char sep, std::vector<std::string>* parts) {
  for (const std::string& part : text::Split(p, sep)) {
    // Empty parts are skipped, so doubled separators collapse. ".." pops the previous part; on an
    // empty list it fails, so "a/../.." is refused.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts->empty()) return false;
      parts->pop_back();
      continue;
    }
    parts->push_back(part);
  }
  return true;
}

}  // namespace

bool NormalizeLocal(const std::string& path, std::string* out) {
  std::vector<std::string> parts;
  if (!SplitResolved(path, '/', &parts)) return false;
  std::string start = !path.empty() && path[0] == '/' ? "/" : "";
  *out = JoinParts(start, parts);
  return true;
}

std::string JoinRemote(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (name.empty()) return dir;
  char last = dir.back();
  // No separator is doubled: "C:\dir\" plus "f" gives "C:\dir\f", and "C:\dir" plus "f" gives the
  // same.
  return (last == '\\' || last == '/') ? dir + name : dir + "\\" + name;
}

TScratchRoot::TScratchRoot(std::string root) {
  NormalizeLocal(root, &FRoot);
  // An empty normalized root becomes "/", which Contains treats as holding every path.
  if (FRoot.empty()) FRoot = "/";
}

bool TScratchRoot::Contains(const std::string& local) const {
  if (FRoot == "/") return true;
  // The "/" suffix keeps "/scratch2" from counting as inside "/scratch".
  return local == FRoot || text::StartsWith(local, FRoot + "/");
}

std::string TScratchRoot::RemoteForm(const std::string& local) const {
  std::string rel;
  if (Contains(local) && FRoot != "/") {
    // With root "/scratch", the path "/scratch/a/b" gives "a\b", and the root itself gives an
    // empty string.
    rel = local.size() > FRoot.size() ? local.substr(FRoot.size() + 1) : std::string();
  } else {
    rel = local;
  }
  return text::ReplaceAll(rel, "/", "\\");
}

std::string TScratchRoot::Below(const std::string& local) const {
  if (!Contains(local) || local == FRoot) return {};
  return FRoot == "/" ? local.substr(1) : local.substr(FRoot.size() + 1);
}

bool TScratchRoot::NoLinkBelowRoot(const std::string& local) const {
  if (!Contains(local) || local == FRoot) return true;
  std::vector<std::string> parts = text::Split(Below(local), '/');
  std::string walked = FRoot;
  // Only the directories between the root and the last part are checked, not the last part itself.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    walked = JoinParts(walked, {parts[i]});
    platform::FileInfo info;
    if (!platform::GetFileInfo(walked, &info, false)) return true;  // nothing exists further down
    if (info.isLink) return false;
  }
  return true;
}

bool TScratchRoot::Resolve(const std::string& remotePath, TAccess access, TResolvedPath* out,
                           std::string* error) const {
  std::string p = text::ReplaceAll(remotePath, "/", "\\");
  if (p.find('\0') != std::string::npos) {
    *error = "Invalid path: contains a NUL character";
    return false;
  }
  // A drive letter becomes a lowercase folder ("C:\tmp" turns into "c__drive\tmp"), so it resolves
  // relative to the root. OR-ing with 0x20 lowercases an ASCII letter.
  if (p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == ':') {
    p = std::string(1, static_cast<char>(p[0] | 0x20)) + "__drive\\" + p.substr(2);
  }
  const bool absolute = !p.empty() && p[0] == '\\';
  std::vector<std::string> parts;
  if (!SplitResolved(p, '\\', &parts)) {
    *error = text::Format("Access denied: %s leaves the scratch directory", remotePath.c_str());
    return false;
  }
  // A leading backslash anchors the path at the machine's "/", while anything else lands under the
  // root. Read access keeps either form; only write access checks containment.
  out->Local = JoinParts(absolute ? "/" : FRoot, parts);
  out->Remote = JoinParts(absolute ? "\\" : "", {});
  for (size_t i = 0; i < parts.size(); ++i) out->Remote += (i > 0 ? "\\" : "") + parts[i];
  if (access == TAccess::Write) {
    if (!Contains(out->Local)) {
      *error = text::Format("Access denied: %s is outside the scratch directory", remotePath.c_str());
      return false;
    }
    if (!NoLinkBelowRoot(out->Local)) {
      *error = text::Format("Access denied: %s passes through a symbolic link", remotePath.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace srv
