/*
 * Converts between remote paths (backslashes, possibly drive letters) and local paths, places
 * remote names below the local cache directory, and checks the names a server sends before they
 * reach the file system. A remote path passes through NormalizePath and MapDrivePath; ToSysRoot
 * then checks its parts and joins them below the sysroot in local form, while RemoteDirOf turns a
 * local path into a remote directory. AbsoluteLocalPath resolves "." and ".." by text alone. The
 * last functions convert file times between TTimeStamp and epoch milliseconds through the local
 * clock.
 */
#include "client/RAPaths.h"

#include <algorithm>
#include <vector>

#include "common/PathNames.h"
#include "common/Text.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace ra {

// Remote paths always use backslashes and may carry drives; the local style follows the platform
// and has drives only where its separator is a backslash.
const TPathStyle kRemoteStyle{'\\', true};
const TPathStyle kLocalStyle{platform::kPathSeparator, platform::kPathSeparator == '\\'};

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The characters that end a directory part in style: its separator, and
// the drive colon where paths have drives.
const char* SplitAt(const TPathStyle& style) {
  if (style.Separator == '\\') return style.DriveColon ? "\\:" : "\\";
  return style.DriveColon ? "/:" : "/";
}

// Calls f with each non-empty part of p between separators, "." left out.
template <class F>
void ForEachPart(std::string_view p, char separator, F f) {
  // For "a\\.\b\" f receives "a" and "b"; ".." is passed on like any other part.
  while (!p.empty()) {
    size_t end = p.find(separator);
    std::string_view part = p.substr(0, end);
    if (!part.empty() && part != ".") f(part);
    if (end == std::string_view::npos) break;
    p.remove_prefix(end + 1);
  }
}

// The root of an absolute local path ("/" or "C:\" or "\\server\share\"),
// empty for a relative path.
std::string LocalRoot(const std::string& path) {
  const char sep = kLocalStyle.Separator;
  if (kLocalStyle.DriveColon) {
    // C:\x gives C:\, and C:x gives C:.
    if (HasDriveLetter(path)) return path.size() > 2 && path[2] == sep ? path.substr(0, 3) : path.substr(0, 2);
    // A UNC path: \\srv\share\x gives \\srv\share\, and \\srv alone gives \\srv\.
    if (path.size() >= 2 && path[0] == sep && path[1] == sep) {
      size_t share = path.find(sep, 2);
      if (share == std::string::npos) return path + sep;
      size_t end = path.find(sep, share + 1);
      return end == std::string::npos ? path + sep : path.substr(0, end + 1);
    }
  }
  return !path.empty() && path[0] == sep ? std::string(1, sep) : std::string();
}

}  // namespace

// The name shown in an error: control characters become "?".
std::string Printable(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

// --- Path parts ------------------------------------------------------------

std::string DirPart(const std::string& path, const TPathStyle& style) {
  return DirectoryKeepingSeparator(path, SplitAt(style));
}

std::string FileNamePart(const std::string& path, const TPathStyle& style) {
  return FileNameOf(path, SplitAt(style));
}

std::string ExtensionPart(const std::string& path, const TPathStyle& style) {
  std::string name = FileNamePart(path, style);
  // Only the name is searched, so a dot in a directory does not count; ".bashrc" is its own
  // extension.
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool HasDriveLetter(const std::string& path) { return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':'; }

// --- Remote paths -----------------------------------------------------------

std::string NormalizePath(const std::string& path) { return text::ReplaceAll(path, "/", "\\"); }

std::string NormalizeDir(const std::string& path) {
  std::string p = NormalizePath(path);
  // An empty path stays empty instead of becoming a lone separator.
  if (!p.empty() && p.back() != '\\') p += '\\';
  return p;
}

std::string MapDrivePath(const std::string& path) {
  std::string p = NormalizePath(path);
  if (!HasDriveLetter(p)) return p;
  // "C:\x" and "C:x" both lose the drive and one separator, never a name character.
  size_t rest = p.size() > 2 && p[2] == '\\' ? 3 : 2;
  // D:\src\a.c becomes d__drive\src\a.c; lowering the letter makes C: and c: one directory.
  return std::string(1, AsciiLower(p[0])) + "__drive\\" + p.substr(rest);
}

std::string MapRemoteDrivePath(const std::string& path) {
  std::string p = NormalizePath(path);
  // .\C:\lib drops its five-character prefix and becomes .\c__drive\lib.
  if (p.size() > 5 && p[0] == '.' && p[1] == '\\' && IsAsciiLetter(p[2]) && p[3] == ':') {
    return ".\\" + std::string(1, AsciiLower(p[2])) + "__drive\\" + p.substr(5);
  }
  return p;
}

bool HasFileFilter(const std::string& path, std::string& dir, bool& includeSubDir, nlohmann::json& filterList,
                   const TPathStyle& style) {
  const char sep = style.Separator;
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = sep;
  }
  size_t star = p.find('*');
  // Without a usable star, only a path ending in a separator counts as a filter, meaning the whole
  // directory with no mask.
  if (star == std::string::npos || star == 0) {
    if (p.empty() || p.back() != sep) return false;
    includeSubDir = false;
    dir = p;
    filterList = nullptr;
    return true;
  }
  includeSubDir = false;
  std::string trimmed = p.back() == sep ? p.substr(0, p.size() - 1) : p;
  std::string mask = FileNamePart(trimmed, style);
  dir = DirPart(p, style);
  const std::string anyDepth = std::string("**") + sep;
  if (text::EndsWith(dir, anyDepth)) {
    includeSubDir = true;
    dir.resize(dir.size() - 3);
  } else if (mask == "**") {
    mask.clear();
    includeSubDir = true;
  }
  // These masks match every name, so no filter list is kept.
  if (mask.empty() || mask == "*" || mask == "*.*") {
    filterList = nullptr;
  } else {
    filterList = nlohmann::json::array({mask});
  }
  return true;
}

bool HasFrameworkFilter(const std::string& path, std::string& dir, std::string& name, bool& allFiles) {
  std::string p = NormalizePath(path);
  name = FileNamePart(p);
  allFiles = false;
  if (text::EndsWith(name, ",*")) {
    allFiles = true;
    name.resize(name.size() - 2);
  } else if (text::EndsWith(name, ",*.*")) {
    allFiles = true;
    name.resize(name.size() - 4);
  }
  dir = DirPart(p);
  return true;
}

// --- Local paths --------------------------------------------------------------

std::string NormalizeLocalPath(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = kLocalStyle.Separator;
  }
  return p;
}

std::string NormalizeLocalDir(const std::string& path) {
  return path.empty() ? std::string() : IncludeTrailingSeparator(NormalizeLocalPath(path));
}

bool IsAbsoluteLocalPath(const std::string& path) { return platform::IsAbsolutePath(path); }

std::string AbsoluteLocalPath(const std::string& path) {
  if (path.empty()) return path;
  const char sep = kLocalStyle.Separator;
  std::string p = NormalizeLocalPath(path);
  if (!IsAbsoluteLocalPath(p)) {
    const std::string cwd = platform::GetCurrentDir();
    // "\x" where paths have drives: x at the root of the current drive.
    p = p[0] == sep ? LocalRoot(cwd) + p.substr(1) : IncludeTrailingSeparator(cwd) + p;
  }
  std::string root = LocalRoot(p);
  std::vector<std::string> parts;
  // ".." drops the previous part and never climbs above the root: /a/../../b gives /b.
  for (const std::string& part : text::Split(p.substr(root.size()), sep)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += sep;
    result += parts[i];
  }
  // A trailing separator survives only when a part remains; the root already ends in one.
  if (!parts.empty() && p.back() == sep) result += sep;
  return result;
}

std::string IncludeTrailingSeparator(const std::string& path, const TPathStyle& style) {
  if (!path.empty() && path.back() == style.Separator) return path;
  return path + style.Separator;
}

std::string ExcludeTrailingSeparator(const std::string& path, const TPathStyle& style) {
  if (!path.empty() && path.back() == style.Separator) return path.substr(0, path.size() - 1);
  return path;
}

std::string MakeExtendedPath(const std::string& path) { return platform::MakeExtendedPath(path); }

// --- Crossing points ---------------------------------------------------------

std::string RemoteDirOf(const std::string& localPath) {
  std::string dir = DirPart(AbsoluteLocalPath(localPath), kLocalStyle);
  for (char& c : dir) {
    if (c == kLocalStyle.Separator) c = '\\';
  }
  // Leading separators are dropped: /usr/lib/x gives usr\lib\, and C:\a\b gives c__drive\a\.
  size_t lead = 0;
  while (lead < dir.size() && dir[lead] == '\\') ++lead;
  return NormalizeDir(MapDrivePath(dir.substr(lead)));
}

namespace {

// ToSysRootPath and ToSysRootMask: a mask's "*" and "?" are checked as name characters.
bool ToSysRoot(const std::string& sysRoot, const std::string& sdkPath, const std::string& remotePath, bool mask,
               std::string* localPath, std::string* error) {
  if (sysRoot.empty()) {
    *error = "No local cache directory (sysroot) is set";
    return false;
  }
  std::string p = NormalizePath(remotePath);
  // The SDK prefix is cut off before the check, so cached names start below it.
  if (!sdkPath.empty() && text::StartsWith(p, sdkPath)) p = p.substr(sdkPath.size());
  std::string checked = p;
  // "*" and "?" become "_" only in the copy that is checked; p keeps them for the result.
  if (mask) std::replace_if(checked.begin(), checked.end(), [](char c) { return c == '*' || c == '?'; }, '_');
  std::string why;
  // A drive left after mapping is refused, as is any part CheckRemoteName rejects, such as "..".
  if (HasDriveLetter(p) || !CheckRemotePath(checked, &why)) {
    *error = text::Format("Path outside the local cache refused: %s", Printable(remotePath).c_str());
    return false;
  }
  std::string result = IncludeTrailingSeparator(sysRoot);
  bool first = true;
  ForEachPart(p, '\\', [&](std::string_view part) {
    if (!first) result += kLocalStyle.Separator;
    result += part;
    first = false;
  });
  if (!first && !p.empty() && p.back() == '\\') result += kLocalStyle.Separator;
  *localPath = result;
  return true;
}

}  // namespace

bool ToSysRootPath(const std::string& sysRoot, const std::string& sdkPath, const std::string& remotePath,
                   std::string* localPath, std::string* error) {
  return ToSysRoot(sysRoot, sdkPath, remotePath, false, localPath, error);
}

bool ToSysRootMask(const std::string& sysRoot, const std::string& sdkPath, const std::string& remotePath,
                   std::string* localPath, std::string* error) {
  return ToSysRoot(sysRoot, sdkPath, remotePath, true, localPath, error);
}

std::string ToLocalDestPath(const std::string& sysRoot, const std::string& path) {
  if (path.empty()) return path;
  std::string p = NormalizeLocalPath(path);
  // Where drives exist, only a drive-qualified path is used as given; with sysroot C:\s\, "\x"
  // becomes C:\s\x.
  bool asGiven = kLocalStyle.DriveColon ? HasDriveLetter(p) : IsAbsoluteLocalPath(p);
  if (!asGiven) {
    if (p[0] == kLocalStyle.Separator) {
      p = ExcludeTrailingSeparator(sysRoot) + p;
    } else {
      p = IncludeTrailingSeparator(sysRoot) + p;
    }
  }
  return AbsoluteLocalPath(p);
}

std::string TbdToLocalName(const std::string& name, bool stripOnly) {
  // The comparison is exact: libc.tbd gives libc.dylib, or libc when stripOnly is set.
  if (ExtensionPart(name, kLocalStyle) != ".tbd") return name;
  return name.substr(0, name.size() - 4) + (stripOnly ? "" : ".dylib");
}

// --- Checks of what a server sends -------------------------------------------

bool CheckRemoteName(std::string_view name, std::string* error) {
  // A name such as C:x is refused because it would name a drive.
  bool unsafe = name.empty() || name == "." || name == ".." || HasDriveLetter(std::string(name));
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || u < 0x20 || u == 0x7F) unsafe = true;
  }
  const std::string shown = Printable(std::string(name));
  if (unsafe) {
    *error = text::Format("Invalid file name refused: \"%s\"", shown.c_str());
    return false;
  }
  std::string why;
  // Only a name that passed the checks above reaches the platform test.
  if (!platform::CanHoldName(name, &why)) {
    *error = text::Format("File name not possible on this system: \"%s\" (%s)", shown.c_str(), why.c_str());
    return false;
  }
  return true;
}

bool CheckRemotePath(const std::string& path, std::string* error) {
  std::string p = NormalizePath(path);
  // A leading drive is allowed here; only its two characters are skipped.
  if (HasDriveLetter(p)) p = p.substr(2);
  bool good = true;
  ForEachPart(p, '\\', [&](std::string_view part) {
    std::string why;
    // Once a part fails, later parts are not checked; why is dropped because the message names the
    // whole path.
    good = good && CheckRemoteName(part, &why);
  });
  if (!good) *error = text::Format("Invalid path refused: \"%s\"", Printable(path).c_str());
  return good;
}

// --- Local file information -----------------------------------------------------

TTimeStamp LocalTimeStampOf(int64_t epochMs) {
  platform::LocalTime lt = platform::ToLocalTime(epochMs);
  return TimeStampFromCivil({lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second, lt.millisecond});
}

bool EpochMsOf(TTimeStamp ts, int64_t* epochMs) {
  if (!IsValidTimeStamp(ts)) return false;
  TCivilTime c = CivilFromTimeStamp(ts);
  // The start of the local hour is asked of the system once per hour seen
  // (the files of a tree mostly share a few); clocks change on the hour.
  struct THourStart {
    int32_t Date = 0;
    int32_t Hour = -1;
    int64_t EpochMs = 0;
  };
  thread_local THourStart last;
  // A time stamp in the same date and hour as the last one reuses that hour's start, so 10:15 and
  // 10:45 cost one FromLocalTime call.
  if (last.Date != ts.Date || last.Hour != c.Hour) {
    platform::LocalTime lt;
    lt.year = c.Year, lt.month = c.Month, lt.day = c.Day, lt.hour = c.Hour;
    last = THourStart{ts.Date, c.Hour, platform::FromLocalTime(lt)};
  }
  *epochMs = last.EpochMs + (int64_t{c.Minute} * 60 + c.Second) * 1000 + c.Millisecond;
  return true;
}

bool GetFileInfo(const std::string& path, const std::string& platformName, TTimeStamp* lastWriteTime,
                 int64_t* size) {
  *lastWriteTime = TTimeStamp{};
  *size = 0;
  platform::FileInfo info;
  // On failure the caller gets a zero size and an empty time stamp.
  if (!platform::GetFileInfo(MakeExtendedPath(path), &info)) return false;
  *size = info.size;
  *lastWriteTime = TimeForPlatform(LocalTimeStampOf(info.mtimeMs), platformName);
  return true;
}

}  // namespace ra
