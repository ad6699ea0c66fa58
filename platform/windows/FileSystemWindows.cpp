// The file system on Windows: wide APIs throughout. A path too long for the
// classic calls is handed over in its extended form ("\\?\C:\..."), made
// from the full, normalised path.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/windows/FileSystemShared.h"
#include "platform/windows/FileTime.h"
#include "platform/windows/WideText.h"

namespace platform {

// The limit is compared with the byte length of the UTF-8 text, so a path with non-ASCII
// characters switches to the extended form at fewer characters.
constexpr size_t kClassicPathLimit = 240;  // under MAX_PATH less room for a file name of CreateDirectory

std::wstring SysPath(const std::string& path) {
  // Short paths and paths that already start with "\\?\" pass unchanged. A 300-byte "C:\a\..."
  // goes through MakeExtendedPath first.
  if (path.size() < kClassicPathLimit || path.rfind("\\\\?\\", 0) == 0) return Wide(path);
  return Wide(MakeExtendedPath(path));
}

bool Fail(std::string* error, const std::string& what, const std::string& path) {
  // The error is read from GetLastError when Fail runs, so a caller that makes other system calls
  // after a failure saves the code and puts it back with SetLastError first. error may be null.
  // The result is always false, so "return Fail(...)" works.
  if (error) *error = what + " '" + path + "': " + SystemErrorText(static_cast<int>(GetLastError()));
  return false;
}

namespace {

void FillInfo(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& mtime, bool isLink, FileInfo* info) {
  info->isDir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->isLink = isLink;
  info->isHidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  // A directory reports size 0. Otherwise the two 32-bit halves are joined: high 1 and low 5 give
  // 4294967301.
  info->size = info->isDir ? 0 : static_cast<int64_t>((static_cast<uint64_t>(sizeHigh) << 32) | sizeLow);
  info->mtimeMs = FileTimeToEpochMs(mtime);
}

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Opens the path itself (a directory too) to ask or set its attributes.
HANDLE OpenForAttributes(const std::string& path, DWORD access, bool followLinks) {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(SysPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

// Length of the part of path that names a root: "C:\", "\\?\C:\",
// "\\server\share\", "\\?\UNC\server\share\" or "\"; 0 for a relative path.
size_t RootLength(const std::string& path) {
  // Examples: "C:\x" gives 3, "C:x" gives 2, "\x" gives 1, "x" gives 0, and "\\?\C:\x" gives 7.
  // For "\\?\UNC\srv\share\x" the separator after "share" is at 17, so the result is 18.
  size_t start = 0;
  bool unc = false;
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) {
    start = 8, unc = true;
  } else if (path.rfind("\\\\?\\", 0) == 0) {
    start = 4;
  } else if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    start = 2, unc = true;
  }
  if (unc) {  // server and share
    size_t server = path.find_first_of("\\/", start);
    // A UNC path with no separator after the server, such as "\\srv", is all root. So is one with
    // no separator after the share, such as "\\srv\share".
    if (server == std::string::npos) return path.size();
    size_t share = path.find_first_of("\\/", server + 1);
    return share == std::string::npos ? path.size() : share + 1;
  }
  if (path.size() >= start + 2 && path[start + 1] == ':') {
    return path.size() > start + 2 && (path[start + 2] == '\\' || path[start + 2] == '/') ? start + 3 : start + 2;
  }
  return !path.empty() && (path[0] == '\\' || path[0] == '/') ? 1 : 0;
}

// The layout of the reparse data of a symbolic link and a mount point
// (junction), as the I/O control FSCTL_GET_REPARSE_POINT returns it.
struct ReparseData {
  ULONG ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  // Offsets and lengths are in bytes. They count from the start of the name buffer that follows
  // the header (after the flags, for a symbolic link), not from the start of the structure.
  USHORT SubstituteNameOffset;
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;
  USHORT PrintNameLength;
  // Symbolic links have a ULONG of flags here; mount points have the names.
};

}  // namespace

std::string SystemErrorText(int code) {
  wchar_t* message = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  // Language 0 lets the system pick the message language. An unknown code gives "System error
  // 1234". System messages end with a line break, which the loop below strips.
  std::string text = n > 0 && message ? Narrow(message, n) : "System error " + std::to_string(code);
  LocalFree(message);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

int LastSystemError() { return static_cast<int>(GetLastError()); }

namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with or without an extension, in any case.
bool IsDeviceName(std::string_view name) {
  // Only the part before the first dot counts, and trailing blanks are dropped. So "nul.txt" and
  // "Com3 .log" are device names, while "COM0" and "COM10" are not. Case folding covers ASCII
  // letters only.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

// The name is checked as a single path component. The first rule it breaks puts its text into
// *why, so why must not be null when a name can be rejected. An accepted name leaves *why
// untouched.
bool CanHoldName(std::string_view name, std::string* why) {
  if (name.empty() || name == "." || name == "..") {
    *why = "not a name of its own";
  } else if (name.find_first_of(std::string_view("<>:\"/\\|?*", 9)) != std::string_view::npos) {
    *why = "<>:\"/\\|?* cannot be part of a file name";
  } else if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    *why = "control characters cannot be part of a file name";
  } else if (name.back() == '.' || name.back() == ' ') {
    *why = "a file name cannot end with a dot or a blank";
  } else if (IsDeviceName(name)) {
    *why = "the name of a device";
  } else {
    return true;
  }
  return false;
}

// The path's own attributes are read first. When the path is a reparse point and links are
// followed, the path is opened through the link, and the target's attributes, size and time are
// reported, but isLink stays true. A dangling link fails only when followed. *info is written only
// on success.
bool GetFileInfo(const std::string& path, FileInfo* info, bool followLinks) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(SysPath(path).c_str(), GetFileExInfoStandard, &data)) return false;
  const bool isLink = IsReparsePoint(data.dwFileAttributes);
  if (!isLink || !followLinks) {
    FillInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, isLink, info);
    return true;
  }
  HANDLE h = OpenForAttributes(path, FILE_READ_ATTRIBUTES, true);
  if (h == INVALID_HANDLE_VALUE) return false;  // a dangling link
  BY_HANDLE_FILE_INFORMATION target;
  const bool ok = GetFileInformationByHandle(h, &target) != 0;
  CloseHandle(h);
  if (ok) FillInfo(target.dwFileAttributes, target.nFileSizeHigh, target.nFileSizeLow, target.ftLastWriteTime, true, info);
  return ok;
}

bool FileExists(const std::string& path) {
  FileInfo info;
  // False both for a directory and for a path that cannot be examined.
  return GetFileInfo(path, &info) && !info.isDir;
}

bool DirExists(const std::string& path) {
  FileInfo info;
  return GetFileInfo(path, &info) && info.isDir;
}

bool PathExists(const std::string& path) {
  // GetFileAttributesW does not follow a link, so a dangling link counts as existing here.
  return GetFileAttributesW(SysPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ListDirectory(const std::string& dir, std::vector<DirEntry>* entries, std::string* error) {
  std::string pattern = dir;
  // "C:\dir" becomes "C:\dir\*", while "C:\" only gets "*". An empty dir gives "*", which lists
  // the current directory.
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(SysPath(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has no "." or ".." entries, so the first search finds nothing.
    // That case is reported as an empty listing.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // an empty drive root
    return Fail(error, "Cannot open directory", dir);
  }
  do {
    std::string name = Narrow(data.cFileName, wcslen(data.cFileName));
    // Inside a do-while, continue jumps to the condition, so FindNextFileW still runs after a
    // skipped entry.
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    // Entries are not followed: a link shows its own attributes, and the size and time come
    // straight from the search data.
    FillInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime,
             IsReparsePoint(data.dwFileAttributes), &entry.info);
    entries->push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  // The loop ends when FindNextFileW fails. Its code is saved before FindClose can change it, and
  // ERROR_NO_MORE_FILES is the normal end. Entries read before a real error stay in *entries.
  DWORD readError = GetLastError();
  FindClose(find);
  if (readError != ERROR_NO_MORE_FILES) {
    SetLastError(readError);
    return Fail(error, "Cannot read directory", dir);
  }
  return true;
}

bool CreateDir(const std::string& path, std::string* error) {
  if (CreateDirectoryW(SysPath(path).c_str(), nullptr)) return true;
  DWORD code = GetLastError();
  // An existing directory counts as success. An existing file of that name still fails, with the
  // saved code restored so the message says it already exists.
  if (code == ERROR_ALREADY_EXISTS && DirExists(path)) return true;
  SetLastError(code);
  return Fail(error, "Cannot create directory", path);
}

bool CreateDirs(const std::string& path, std::string* error) {
  // Parents are made before children. For "C:\a\b\c" where only "C:\a" exists, the calls go down
  // to "C:\a", which exists, and then create "b" and "c". The recursion stops at the root: for
  // "C:\a" the separator at 2 lies inside the 3-character root.
  if (path.empty() || DirExists(path)) return true;
  size_t pos = path.find_last_of("\\/");
  if (pos != std::string::npos && pos >= RootLength(path) && !CreateDirs(path.substr(0, pos), error)) return false;
  return CreateDir(path, error);
}

bool RemoveFile(const std::string& path, std::string* error) {
  std::wstring sys = SysPath(path);
  DWORD attributes = GetFileAttributesW(sys.c_str());
  // A link to a directory is removed as a directory; the link alone goes.
  if (attributes != INVALID_FILE_ATTRIBUTES && IsReparsePoint(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // RemoveDirectoryW on a directory link or junction deletes the link only, never the target's
    // contents.
    if (RemoveDirectoryW(sys.c_str())) return true;
    return Fail(error, "Cannot delete file", path);
  }
  if (DeleteFileW(sys.c_str())) return true;
  // A read-only file is removed as on POSIX, where the mode does not matter.
  if (GetLastError() == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(sys.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    // The delete is retried once the read-only flag is cleared. If it fails again, the old
    // attributes come back, and the second failure's code is kept for the message.
    if (DeleteFileW(sys.c_str())) return true;
    DWORD code = GetLastError();
    SetFileAttributesW(sys.c_str(), attributes);
    SetLastError(code);
  }
  // Also reached when the file had no read-only flag or its attributes could not be read. The
  // message then carries DeleteFileW's error.
  return Fail(error, "Cannot delete file", path);
}

bool RemoveDir(const std::string& path, std::string* error) {
  if (RemoveDirectoryW(SysPath(path).c_str())) return true;
  return Fail(error, "Cannot delete directory", path);
}

bool RenameFile(const std::string& from, const std::string& to, std::string* error) {
  // An existing file at to is replaced.
  if (MoveFileExW(SysPath(from).c_str(), SysPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  return Fail(error, "Cannot rename to '" + to + "'", from);
}

namespace {
// Writes all of content to h and flushes it to the disk.
bool WriteAllFlushed(HANDLE h, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    // Each write is capped at 1 GiB for WriteFile's DWORD count. A write of zero bytes stops the
    // loop so it cannot spin forever. FlushFileBuffers puts the data on disk before the caller
    // renames the file.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, content.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return FlushFileBuffers(h) != 0;
}
}  // namespace

// The new file inherits the folder's access list, which in the user's own
// profile folders admits the user (and the system) only.
bool WriteOwnerOnlyFile(const std::string& path, const std::string& content, std::string* error) {
  // The content goes to a new temporary file next to path and is flushed there. That file is then
  // renamed over path, so path is replaced only after the full content is on disk.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    // The temporary name is path + ".<process id>-<tick count mod 100000>-<counter>", for example
    // "cfg.ini.4120-53817-0".
    temp = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64() % 100000) +
           "-" + std::to_string(counter++);
    h = CreateFileW(SysPath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW fails with ERROR_FILE_EXISTS on a name already in use, and the next attempt gets
    // a new counter. Any other error ends the attempts at once; at most 100 are made.
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return Fail(error, "Cannot create file", temp);
  const bool written = WriteAllFlushed(h, content);
  // The error is saved before CloseHandle can overwrite it.
  const DWORD code = GetLastError();
  CloseHandle(h);
  if (!written) {
    SetLastError(code);
    Fail(error, "Cannot write file", temp);
    // On failure the temporary file is deleted, and the message names the temporary path.
    DeleteFileW(SysPath(temp).c_str());
    return false;
  }
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
  if (!MoveFileExW(SysPath(temp).c_str(), SysPath(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(error, "Cannot rename to '" + path + "'", temp);
    DeleteFileW(SysPath(temp).c_str());
    return false;
  }
  return true;
}

bool SetFileTime(const std::string& path, int64_t mtimeMs, std::string* error) {
  // Links are followed, so the target's last-write time changes, not the link's. Creation and
  // access times stay as they are.
  HANDLE h = OpenForAttributes(path, FILE_WRITE_ATTRIBUTES, true);
  if (h == INVALID_HANDLE_VALUE) return Fail(error, "Cannot set the time of", path);
  FILETIME ft = EpochMsToFileTime(mtimeMs);
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &ft) != 0;
  DWORD code = GetLastError();
  CloseHandle(h);
  if (ok) return true;
  SetLastError(code);
  return Fail(error, "Cannot set the time of", path);
}

// The second argument is ignored.
bool SetExecutable(const std::string& path, bool, std::string* error) {
  // Windows runs a program by its name, not a mode: only the file must exist.
  if (PathExists(path)) return true;
  return Fail(error, "Cannot read", path);
}

bool ReadSymLink(const std::string& path, std::string* target, std::string* error) {
  // The link itself is opened, not its target, so its own reparse data is read. A buffer of
  // MAXIMUM_REPARSE_DATA_BUFFER_SIZE holds the largest such data.
  HANDLE h = OpenForAttributes(path, FILE_READ_ATTRIBUTES, false);
  if (h == INVALID_HANDLE_VALUE) return Fail(error, "Cannot read link", path);
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  const bool ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), &got, nullptr) != 0;
  DWORD code = GetLastError();
  CloseHandle(h);
  if (!ok) {
    SetLastError(code);
    return Fail(error, "Cannot read link", path);
  }
  const auto* data = reinterpret_cast<const ReparseData*>(buffer.data());
  size_t namesAt = sizeof(ReparseData);
  // A symbolic link has a 4-byte flags field before its names, while a mount point's names follow
  // the header directly. Any other reparse tag is rejected.
  if (data->ReparseTag == IO_REPARSE_TAG_SYMLINK) {
    namesAt += sizeof(ULONG);
  } else if (data->ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) {
    SetLastError(ERROR_NOT_A_REPARSE_POINT);
    return Fail(error, "Cannot read link", path);
  }
  // The print name is the target as it was given; the substitute name the
  // system's form of it ("\??\C:\dir"), used when no print name is stored.
  USHORT offset = data->PrintNameOffset, length = data->PrintNameLength;
  if (length == 0) offset = data->SubstituteNameOffset, length = data->SubstituteNameLength;
  // The chosen name must lie inside the bytes returned. For a symbolic link the names start at 20
  // (a 16-byte header plus the flags), so a name at offset 0 and 12 bytes long needs got to be at
  // least 32.
  if (namesAt + offset + length > got) {
    SetLastError(ERROR_INVALID_DATA);
    return Fail(error, "Cannot read link", path);
  }
  // The length is in bytes, so 12 bytes make 6 wide characters. The copy goes byte by byte because
  // the offset need not be aligned for wchar_t.
  std::wstring name(length / sizeof(wchar_t), L'\0');
  std::copy_n(buffer.data() + namesAt + offset, length, reinterpret_cast<char*>(name.data()));
  if (name.rfind(L"\\??\\", 0) == 0) name.erase(0, 4);
  *target = Narrow(name.data(), name.size());
  return true;
}

bool CreateSymLink(const std::string& target, const std::string& linkPath, std::string* error) {
  std::string windowsTarget = target;
  // The target is stored with backslashes only.
  std::replace(windowsTarget.begin(), windowsTarget.end(), '/', '\\');
  // A link to a directory must say so; a relative target counts from the link's folder.
  std::string resolved = windowsTarget;
  if (!IsAbsolutePath(windowsTarget)) {
    size_t sep = linkPath.find_last_of("\\/");
    // A relative target is resolved only to test whether it is a directory; the link keeps the
    // relative text. For link "C:\x\l" and target "..\d", the test is on "C:\x\..\d".
    resolved = sep == std::string::npos ? windowsTarget : linkPath.substr(0, sep + 1) + windowsTarget;
  }
  // A target that does not exist yet gives a file link.
  DWORD flags = DirExists(resolved) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  const DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, Windows 10 1703 on
  std::wstring link = SysPath(linkPath), to = Wide(windowsTarget);
  // The first try allows creation without privilege. A system that rejects that flag with
  // ERROR_INVALID_PARAMETER gets a second try with the directory flag alone.
  bool made = CreateSymbolicLinkW(link.c_str(), to.c_str(), flags | kUnprivileged) ||
              (GetLastError() == ERROR_INVALID_PARAMETER && CreateSymbolicLinkW(link.c_str(), to.c_str(), flags));
  if (!made) return Fail(error, "Cannot create link", linkPath);
  // Some systems (Wine) report success and make nothing: look.
  if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  SetLastError(ERROR_NOT_SUPPORTED);
  return Fail(error, "Cannot create link", linkPath);
}

int64_t FreeDiskSpace(const std::string& path) {
  ULARGE_INTEGER available;
  std::string dir = path;
  // A path that does not exist yet gets a second try with its folder, keeping the trailing
  // separator: "D:\out\new.bin" becomes "D:\out\". The result is the space available to the
  // caller, or -1.
  for (int tries = 0; tries < 2; ++tries) {  // the path, then the folder it is in
    if (GetDiskFreeSpaceExW(SysPath(dir).c_str(), &available, nullptr, nullptr))
      return static_cast<int64_t>(available.QuadPart);
    size_t sep = dir.find_last_of("\\/");
    if (sep == std::string::npos) break;
    dir = dir.substr(0, sep + 1);
  }
  return -1;
}

std::string GetCurrentDir() {
  // Called with size 0, the function returns the count needed including the terminating zero. The
  // second call returns the count without it, so success means got < needed. If the directory
  // changed between the calls and grew, the result is empty.
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::string();
  std::wstring buffer(needed, L'\0');
  DWORD got = GetCurrentDirectoryW(needed, buffer.data());
  if (got == 0 || got >= needed) return std::string();
  return Narrow(buffer.data(), got);
}

bool SetCurrentDir(const std::string& path, std::string* error) {
  // The path is passed as given, without the extended form that SysPath gives to long paths.
  if (SetCurrentDirectoryW(Wide(path).c_str())) return true;
  return Fail(error, "Cannot change to directory", path);
}

bool IsAbsolutePath(const std::string& path) {
  const size_t root = RootLength(path);
  // Absolute means a root of 3 or more ("C:\", "\\?\...", "\\srv\share\"), or a bare "\\". "C:x"
  // and "\x" depend on the current drive or folder, so they are not absolute.
  return root >= 3 || (root == 2 && (path[0] == '\\' || path[0] == '/'));
}

bool MakeTempDir(const std::string& prefix, std::string* path, std::string* error) {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // On success GetTempPathW returns the length without the zero. When the buffer is too small it
  // returns the size needed, which is over MAX_PATH here.
  if (n == 0 || n > MAX_PATH) return Fail(error, "Cannot find the temporary folder", prefix);
  std::string folder = Narrow(base, n);
  if (folder.back() != '\\') folder += '\\';
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The process id in the high bits, the tick count and a multiplied counter are mixed together.
    // Only the low 40 bits are printed, so the suffix has 8 to 10 hex digits.
    uint64_t seed = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^ (++counter * 2654435761u);
    std::string candidate = folder + prefix + text::Format("%08llx", static_cast<unsigned long long>(seed & 0xFFFFFFFFFFull));
    if (CreateDirectoryW(SysPath(candidate).c_str(), nullptr)) {
      *path = candidate;
      return true;
    }
    // A name already taken moves on to the next attempt, and any other error stops at once. After
    // 1000 taken names the last error is reported.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return Fail(error, "Cannot create temporary directory", candidate);
  }
  return Fail(error, "Cannot create temporary directory", folder + prefix);
}

}  // namespace platform
