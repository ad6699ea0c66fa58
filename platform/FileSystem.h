// The file system, behind one interface. Nothing outside platform/ calls
// open, stat, readdir or their like. Paths are UTF-8 in the platform's own
// form ("/" on Linux, "\" on Windows); times are milliseconds since the Unix
// epoch (UTC).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Stream.h"

namespace platform {

constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

struct FileInfo {
  bool isDir = false;
  bool isLink = false;     // the entry itself is a symbolic link
  bool isHidden = false;   // dot file on POSIX, hidden attribute on Windows
  int64_t size = 0;
  int64_t mtimeMs = 0;
};

struct DirEntry {
  std::string name;  // the entry's name only
  FileInfo info;     // of the entry itself (links not followed)
};

// Whether this system can hold name as one entry of a folder: on POSIX
// every name but "", ".", ".." and those with "/" or NUL; on Windows also
// none with its reserved characters, a trailing dot or blank, or a device
// name (CON, NUL, COM1, ...). False with the reason in why.
bool CanHoldName(std::string_view name, std::string* why);

// Stat follows links unless followLinks is false. False when the path does not exist.
bool GetFileInfo(const std::string& path, FileInfo* info, bool followLinks = true);
bool FileExists(const std::string& path);  // exists and is not a directory
bool DirExists(const std::string& path);
bool PathExists(const std::string& path);  // anything, a dangling link included

// Every entry of dir except "." and "..", hidden ones included, in no set order.
bool ListDirectory(const std::string& dir, std::vector<DirEntry>* entries, std::string* error);

bool CreateDir(const std::string& path, std::string* error);
bool CreateDirs(const std::string& path, std::string* error);  // with every missing parent
bool RemoveFile(const std::string& path, std::string* error);  // a file or a link
bool RemoveDir(const std::string& path, std::string* error);   // an empty directory
// Renames, replacing an existing destination file.
bool RenameFile(const std::string& from, const std::string& to, std::string* error);
// Replaces path with content so that a reader finds either the old file or
// the whole new one: the bytes go to a uniquely named new file beside path
// (created exclusively, never through an existing name or link), are flushed
// to the disk and renamed over path. The result is readable and writable by
// its owner only. A failure leaves path as it was and removes the new file.
bool WriteOwnerOnlyFile(const std::string& path, const std::string& content, std::string* error);
bool SetFileTime(const std::string& path, int64_t mtimeMs, std::string* error);
bool SetExecutable(const std::string& path, bool executable, std::string* error);
bool ReadSymLink(const std::string& path, std::string* target, std::string* error);
bool CreateSymLink(const std::string& target, const std::string& linkPath, std::string* error);
// Free bytes for the caller on the volume of path, -1 when unknown.
int64_t FreeDiskSpace(const std::string& path);

std::string GetCurrentDir();
bool SetCurrentDir(const std::string& path, std::string* error);
bool IsAbsolutePath(const std::string& path);
// A unique new directory below the system's temporary folder.
bool MakeTempDir(const std::string& prefix, std::string* path, std::string* error);

enum class OpenMode {
  Read,
  Create,     // truncate or create
  ReadWrite,  // create if missing
  CreateNew,  // create, failing when anything (a link included) has the name
};

// A file as a stream. Open returns null and fills error on failure.
class TFileStream : public TStream {
 public:
  static std::unique_ptr<TFileStream> Open(const std::string& path, OpenMode mode, std::string* error);
  // Takes over a handle opened elsewhere in platform/; sizeAtOpen as SizeAtOpen().
  static std::unique_ptr<TFileStream> Adopt(intptr_t handle, int64_t sizeAtOpen) {
    return std::unique_ptr<TFileStream>(new TFileStream(handle, sizeAtOpen));
  }
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t GetSize() override;
  // The size when opened for reading (0 when created, -1 when opened to
  // read and write), without asking the system again.
  int64_t SizeAtOpen() const { return sizeAtOpen_; }
  bool Truncate(int64_t size);
  // The last-write time, milliseconds since the epoch (what SetFileTime
  // does by path, on the open file).
  bool SetTime(int64_t mtimeMs, std::string* error);
  bool Flush();
  // The text of the last failed Read, Write or Seek ("Disk full" and the like).
  const std::string& LastError() const { return lastError_; }

 private:
  TFileStream(intptr_t handle, int64_t size) : handle_(handle), sizeAtOpen_(size) {}
  intptr_t handle_;
  int64_t sizeAtOpen_;
  std::string lastError_;
};

// The system's text for an error number (errno on POSIX, GetLastError on Windows).
std::string SystemErrorText(int code);
int LastSystemError();

}  // namespace platform
