/*
 * Wraps POSIX file calls: metadata, directory listing and creation, removal, renaming, links,
 * times, modes, disk space, the working directory, temporary folders, and TFileStream over a raw
 * descriptor. Failing calls report through Fail, which writes "what 'path': reason" from errno
 * into the optional error text and returns false. errno must therefore still hold the failing
 * call's value when Fail runs. FileInfo sizes are given only for regular files, and times are
 * milliseconds since the epoch.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/posix/FileTimes.h"

namespace platform {
namespace {

bool Fail(std::string* error, const std::string& what, const std::string& path) {
  if (error) *error = what + " '" + path + "': " + SystemErrorText(errno);
  return false;
}

int64_t MtimeMs(const struct stat& st) {
  // Nanoseconds are truncated: 5 s and 999999999 ns give 5999.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

void FillInfo(const struct stat& st, const std::string& name, bool isLink, FileInfo* info) {
  info->isDir = S_ISDIR(st.st_mode);
  info->isLink = isLink;
  // Names starting with '.' count as hidden.
  info->isHidden = !name.empty() && name[0] == '.';
  info->size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  info->mtimeMs = MtimeMs(st);
}

std::string BaseName(const std::string& path) {
  size_t pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace

std::string SystemErrorText(int code) { return std::strerror(code); }
int LastSystemError() { return errno; }

// Rejects "", "." and "..", and any name holding '/' or NUL, putting the reason in why.
bool CanHoldName(std::string_view name, std::string* why) {
  if (name.empty() || name == "." || name == "..") {
    *why = "not a name of its own";
  } else if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    *why = "\"/\" and NUL cannot be part of a file name";
  } else {
    return true;
  }
  return false;
}

bool GetFileInfo(const std::string& path, FileInfo* info, bool followLinks) {
  struct stat st;
  // lstat first so isLink describes the path itself; with followLinks the target's data replaces
  // it, and a broken link then fails.
  if (lstat(path.c_str(), &st) != 0) return false;
  bool isLink = S_ISLNK(st.st_mode);
  if (isLink && followLinks && stat(path.c_str(), &st) != 0) return false;
  FillInfo(st, BaseName(path), isLink, info);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // Follows links and counts anything that is not a directory, a device included.
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat, so a dangling link still exists.
  return lstat(path.c_str(), &st) == 0;
}

bool ListDirectory(const std::string& dir, std::vector<DirEntry>* entries, std::string* error) {
  DIR* d = opendir(dir.c_str());
  if (!d) return Fail(error, "Cannot open directory", dir);
  int fd = dirfd(d);
  // readdir returns null both at the end and on error; clearing errno beforehand tells the two
  // apart.
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW reports a link as itself, and an entry that cannot be statted is left
    // out.
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
    DirEntry entry;
    entry.name = name;
    FillInfo(st, name, S_ISLNK(st.st_mode), &entry.info);
    entries->push_back(std::move(entry));
    errno = 0;
  }
  int readError = errno;
  closedir(d);
  if (readError != 0) {
    errno = readError;
    return Fail(error, "Cannot read directory", dir);
  }
  return true;
}

bool CreateDir(const std::string& path, std::string* error) {
  // An existing directory counts as success; an existing file at the path does not.
  if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && DirExists(path))) return true;
  return Fail(error, "Cannot create directory", path);
}

bool CreateDirs(const std::string& path, std::string* error) {
  if (path.empty() || DirExists(path)) return true;
  size_t pos = path.find_last_of('/');
  // Parents are made first by recursion: "a/b/c" creates "a", then "a/b", then "a/b/c". pos > 0
  // stops at a leading slash so "/x" never recurses on an empty path.
  if (pos != std::string::npos && pos > 0 && !CreateDirs(path.substr(0, pos), error)) return false;
  return CreateDir(path, error);
}

bool RemoveFile(const std::string& path, std::string* error) {
  if (unlink(path.c_str()) == 0) return true;
  return Fail(error, "Cannot delete file", path);
}

bool RemoveDir(const std::string& path, std::string* error) {
  if (rmdir(path.c_str()) == 0) return true;
  return Fail(error, "Cannot delete directory", path);
}

bool RenameFile(const std::string& from, const std::string& to, std::string* error) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  return Fail(error, "Cannot rename to '" + to + "'", from);
}

namespace {
bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

bool WriteOwnerOnlyFile(const std::string& path, const std::string& content, std::string* error) {
  std::string temp = path + ".XXXXXX";
  // The random suffix makes a new file beside the target, which stays untouched until the rename.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) return Fail(error, "Cannot create file", temp);
  // fsync before the rename so the bytes are on disk before the name points at them.
  const bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  const int savedErrno = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    errno = written ? errno : savedErrno;
    Fail(error, "Cannot write file", temp);
    // The temporary file is removed on any failure, leaving the old target as it was.
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    Fail(error, "Cannot rename to '" + path + "'", temp);
    unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with its folder.
  const size_t slash = path.find_last_of('/');
  // "cfg" syncs ".", "/cfg" syncs "/", "a/cfg" syncs "a"; a folder that cannot be opened is
  // skipped.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

bool SetFileTime(const std::string& path, int64_t mtimeMs, std::string* error) {
  struct timespec times[2];
  WriteTimes(mtimeMs, times);
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) return true;
  return Fail(error, "Cannot set the time of", path);
}

bool SetExecutable(const std::string& path, bool executable, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(error, "Cannot read", path);
  mode_t mode = st.st_mode & 07777;
  // Execute bits are granted where read bits are: 0644 becomes 0755 and 0640 becomes 0750;
  // clearing removes all three execute bits.
  mode = executable ? (mode | ((mode & 0444) >> 2)) : (mode & ~0111);
  if (chmod(path.c_str(), mode) == 0) return true;
  return Fail(error, "Cannot change the mode of", path);
}

bool ReadSymLink(const std::string& path, std::string* target, std::string* error) {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return Fail(error, "Cannot read link", path);
  buf.resize(static_cast<size_t>(n));
  *target = buf;
  return true;
}

bool CreateSymLink(const std::string& target, const std::string& linkPath, std::string* error) {
  if (symlink(target.c_str(), linkPath.c_str()) == 0) return true;
  return Fail(error, "Cannot create link", linkPath);
}

int64_t FreeDiskSpace(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return -1;
  // Blocks free to unprivileged users times the fragment size; -1 when the path cannot be queried.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

std::string GetCurrentDir() {
  std::string buf(PATH_MAX, '\0');
  if (!getcwd(buf.data(), buf.size())) return std::string();
  // getcwd writes a terminated string into the larger buffer, so it is cut at the terminator.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

bool SetCurrentDir(const std::string& path, std::string* error) {
  if (chdir(path.c_str()) == 0) return true;
  return Fail(error, "Cannot change to directory", path);
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool MakeTempDir(const std::string& prefix, std::string* path, std::string* error) {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR, or /tmp when unset or empty; mkdtemp replaces the six X characters in place.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (!mkdtemp(templ.data())) return Fail(error, "Cannot create temporary directory", templ);
  *path = templ;
  return true;
}

std::unique_ptr<TFileStream> TFileStream::Open(const std::string& path, OpenMode mode, std::string* error) {
  int flags = O_CLOEXEC;
  switch (mode) {
    // O_NONBLOCK keeps opening a FIFO with no writer from blocking; such streams are refused
    // below.
    case OpenMode::Read: flags |= O_RDONLY | O_NONBLOCK; break;  // a pipe must not block the open
    case OpenMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::ReadWrite: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    Fail(error, mode == OpenMode::Read ? "Cannot open file" : "Cannot create file", path);
    return nullptr;
  }
  if (mode != OpenMode::Read) {  // writing never opens a directory: open refused it
    // ReadWrite keeps existing content and passes -1; Create truncates and CreateNew makes a new
    // file, so both pass 0.
    return std::unique_ptr<TFileStream>(new TFileStream(fd, mode == OpenMode::ReadWrite ? -1 : 0));
  }
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  if (!known || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    // A directory reports EISDIR and a FIFO or socket EINVAL; when fstat itself failed, its errno
    // stands.
    if (known) errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // a pipe's content has no end to copy
    Fail(error, "Cannot open file", path);
    close(fd);
    return nullptr;
  }
  // What remains apart from regular files, such as devices, goes back to blocking reads.
  if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // devices read as usual
  return std::unique_ptr<TFileStream>(new TFileStream(fd, static_cast<int64_t>(st.st_size)));
}

TFileStream::~TFileStream() { close(static_cast<int>(handle_)); }

bool TFileStream::SetTime(int64_t mtimeMs, std::string* error) {
  struct timespec times[2];
  WriteTimes(mtimeMs, times);
  if (futimens(static_cast<int>(handle_), times) == 0) return true;
  return Fail(error, "Cannot set the time of", "an open file");
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  for (;;) {
    ssize_t n = read(static_cast<int>(handle_), buffer, static_cast<size_t>(count));
    // 0 means both end of file and a failed read; a failure's text is kept in lastError_.
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    lastError_ = SystemErrorText(errno);
    return 0;
  }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = write(static_cast<int>(handle_), p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      lastError_ = errno == ENOSPC ? "Disk full" : SystemErrorText(errno);
      break;
    }
    done += n;
  }
  // Stops at the first failure and returns the bytes written so far, so a count below the request
  // signals an error; ENOSPC is reported as "Disk full".
  return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t pos = lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
  // -1 with the reason in lastError_.
  if (pos < 0) lastError_ = SystemErrorText(errno);
  return pos;
}

int64_t TFileStream::GetSize() {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) return -1;
  return st.st_size;
}

bool TFileStream::Truncate(int64_t size) { return ftruncate(static_cast<int>(handle_), size) == 0; }
// Write hands bytes straight to the descriptor with no buffer here, so there is nothing to flush.
bool TFileStream::Flush() { return true; }

}  // namespace platform
