// Path functions of the client core. Two worlds meet here:
//  - remote paths, everything sent to or received from the server, always
//    written with backslashes (and maybe a drive letter);
//  - local paths, in the platform's own form ("/" on Linux).
// The crossing points are few and named: MapDrivePath and RemoteDirOf (local
// to remote), ToSysRootPath and ToLocalDestPath (remote to local; the link
// file writer of the download walk is the third). Nowhere else is a path
// converted.
// Names and paths that come from a server are checked (CheckRemoteName,
// CheckRemotePath) before they can become a local path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/TimeStamp.h"

namespace ra {

// How a path is split: its separator, and whether "X:" ends a drive part.
struct TPathStyle {
  char Separator;
  bool DriveColon;
};
extern const TPathStyle kRemoteStyle;  // backslash, drive letters
extern const TPathStyle kLocalStyle;   // the platform's own

// --- Path parts ------------------------------------------------------------
// The directory part: up to and including the last separator (or drive
// colon); empty when there is none. The file name part is the rest.
std::string DirPart(const std::string& path, const TPathStyle& style = kRemoteStyle);
std::string FileNamePart(const std::string& path, const TPathStyle& style = kRemoteStyle);
// The extension of the file name part, from its last "." (empty when none).
std::string ExtensionPart(const std::string& path, const TPathStyle& style = kRemoteStyle);
// True when path has an ASCII letter followed by ":" in front.
bool HasDriveLetter(const std::string& path);

// --- Remote paths -----------------------------------------------------------
// Every "/" becomes a backslash.
std::string NormalizePath(const std::string& path);
// NormalizePath with a trailing backslash added when missing (not to "").
std::string NormalizeDir(const std::string& path);
// C:\Users\me\a.txt -> c__drive\Users\me\a.txt; other paths unchanged
// (after NormalizePath).
std::string MapDrivePath(const std::string& path);
// .\C:\proj\a.o -> .\c__drive\proj\a.o; other paths only normalised.
std::string MapRemoteDrivePath(const std::string& path);
// Splits a path with wildcards into a directory selection (true) or names one
// file (false, outputs untouched). FilterList is a JSON array holding the
// mask, or null when every file is selected. Remote paths use kRemoteStyle;
// local ones (uploads, the local cache) kLocalStyle.
bool HasFileFilter(const std::string& path, std::string& dir, bool& includeSubDir, nlohmann::json& filterList,
                   const TPathStyle& style = kRemoteStyle);
// "Dir\Name.framework" selections of the profile: Name may end with ",*" or
// ",*.*" for the whole bundle. Always true.
bool HasFrameworkFilter(const std::string& path, std::string& dir, std::string& name, bool& allFiles);

// --- Local paths --------------------------------------------------------------
// Every "/" becomes the platform's separator (nothing changes on Linux).
std::string NormalizeLocalPath(const std::string& path);
std::string NormalizeLocalDir(const std::string& path);
bool IsAbsoluteLocalPath(const std::string& path);
// The absolute form against the current directory, with "." and ".." parts
// resolved by name (as the system's full-path function does).
std::string AbsoluteLocalPath(const std::string& path);
std::string IncludeTrailingSeparator(const std::string& path, const TPathStyle& style = kLocalStyle);
std::string ExcludeTrailingSeparator(const std::string& path, const TPathStyle& style = kLocalStyle);
// The long-path form used for every local file-system call; the identity
// where the platform has none.
std::string MakeExtendedPath(const std::string& path);

// --- Crossing points ---------------------------------------------------------
// The remote directory (below the server's scratch directory) that mirrors
// the directory of a local path, with a trailing backslash. A local absolute
// path without a drive (Linux) loses its leading separator, so it stays
// below the scratch directory as a drive-mapped one does.
std::string RemoteDirOf(const std::string& localPath);
// The cached location of a remote path (already passed through MapDrivePath):
// the SDK prefix (exact, case-sensitive) is dropped and the rest placed below
// sysRoot (which ends with a separator). False with an error naming the path
// when the path could leave the sysroot (".." parts, drive letters, control
// characters), has a part this system cannot hold, or no sysroot is given.
bool ToSysRootPath(const std::string& sysRoot, const std::string& sdkPath, const std::string& remotePath,
                   std::string* localPath, std::string* error);
// The same for a path whose last parts may be a mask: "*" and "?" pass the
// name check even where a file name cannot hold them (Windows).
bool ToSysRootMask(const std::string& sysRoot, const std::string& sdkPath, const std::string& remotePath,
                   std::string* localPath, std::string* error);
// A local destination: relative paths are taken below sysRoot, absolute ones
// (a drive letter on Windows, a leading "/" on Linux) as given. "" stays "".
std::string ToLocalDestPath(const std::string& sysRoot, const std::string& path);
// x.tbd -> x.dylib, or x with stripOnly; other names unchanged.
std::string TbdToLocalName(const std::string& name, bool stripOnly);

// --- Checks of what a server sends -------------------------------------------
// A name as shown in a message: control characters become "?".
std::string Printable(const std::string& s);
// One entry name: not empty, not "." or "..", no separator, no drive form
// ("C:..."), no control character, and one the local system can hold (a
// ":" inside is an ordinary character on Linux).
bool CheckRemoteName(std::string_view name, std::string* error);
// A remote path whose parts are all checked names (empty parts and "." are
// allowed as the server may write them; a leading drive "X:" too).
bool CheckRemotePath(const std::string& path, std::string* error);

// --- Local file information -----------------------------------------------------
// Last-write time (local time, as TimeForPlatform gives it for platform) and
// size of a local file. False when the file cannot be examined (time and
// size then 0).
bool GetFileInfo(const std::string& path, const std::string& platform, TTimeStamp* lastWriteTime, int64_t* size);
// UTC milliseconds since 1970 <-> the local time stamp of the protocol.
TTimeStamp LocalTimeStampOf(int64_t epochMs);
// False for a time stamp outside years 1 to 9999.
bool EpochMsOf(TTimeStamp ts, int64_t* epochMs);

}  // namespace ra
