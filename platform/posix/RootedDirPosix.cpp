// Rooted access through *at calls on open directory descriptors. On Linux a
// multi-part walk is one openat2 call with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS when the kernel has it; elsewhere (and on older
// kernels) each part is opened with O_NOFOLLOW from the one before.
#include "platform/RootedDir.h"
#include "platform/posix/FileTimes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace platform {
namespace {

// Builds the message from the error text of code, which defaults to errno at the call; callers
// that change errno first pass the code themselves.
bool Fail(std::string* error, const std::string& what, const std::string& path, int code = errno) {
  if (error) *error = what + " '" + path + "': " + SystemErrorText(code);
  return false;
}

// A name is one path component: no separators, no NUL, and neither "." nor "..", so a name cannot
// leave the directory.
bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Empty parts from repeated, leading or trailing slashes are dropped: "a//b/" gives a and b.
std::vector<std::string> PartsOf(const std::string& rel) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    if (slash > start) parts.push_back(rel.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Clears O_NONBLOCK, which kept the open itself from waiting on a pipe.
void MakeBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

#ifdef __linux__
// -1 with errno ENOSYS when the kernel has no openat2.
int OpenBeneath(int dirFd, const std::string& rel) {
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  // RESOLVE_BENEATH rejects any path that would leave dirFd, and RESOLVE_NO_SYMLINKS rejects any
  // link along the way.
  return static_cast<int>(syscall(SYS_openat2, dirFd, rel.c_str(), &how, sizeof how));
}
#endif

}  // namespace

// Each TRootedDir owns its descriptor, including those made by dup in Walk.
TRootedDir::~TRootedDir() { close(fd_); }

std::unique_ptr<TRootedDir> TRootedDir::Open(const std::string& path, std::string* error) {
  // Only this first open resolves the path the usual way, links included; everything below goes
  // through the *at calls on fd_.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "Cannot open directory", path);
    return nullptr;
  }
  return std::unique_ptr<TRootedDir>(new TRootedDir(fd, path));
}

std::string TRootedDir::PathOf(const std::string& name) const {
  // This path is for messages and for naming child directories; opening goes through fd_.
  return path_ == "/" ? "/" + name : path_ + "/" + name;
}

std::unique_ptr<TRootedDir> TRootedDir::Step(const std::string& name, bool create, std::string* error) const {
  if (!ValidName(name)) {
    Fail(error, "Invalid name", name, EINVAL);
    return nullptr;
  }
  // An existing entry passes mkdirat here; the open below then rejects it if it is not a directory
  // or is a link.
  if (create && mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
    Fail(error, "Cannot create directory", PathOf(name));
    return nullptr;
  }
  // O_NOFOLLOW makes a final symlink fail; O_DIRECTORY rejects a file.
  int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    struct stat st;
    // The entry is looked at without following it, so a link in the way is reported as ELOOP
    // whatever code the open gave.
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) code = ELOOP;
    Fail(error, code == ELOOP ? "A symbolic link is in the way" : "Cannot open directory", PathOf(name), code);
    return nullptr;
  }
  return std::unique_ptr<TRootedDir>(new TRootedDir(fd, PathOf(name)));
}

std::unique_ptr<TRootedDir> TRootedDir::Walk(const std::string& rel, bool create, std::string* error) const {
  std::vector<std::string> parts = PartsOf(rel);
  for (const std::string& part : parts) {
    if (!ValidName(part)) {
      Fail(error, "Invalid path", rel, EINVAL);
      return nullptr;
    }
  }
#ifdef __linux__
  // The one-call walk is taken only for plain opens; creating needs the step-by-step walk.
  if (!create && !parts.empty()) {
    int fd = OpenBeneath(fd_, rel);
    if (fd >= 0) return std::unique_ptr<TRootedDir>(new TRootedDir(fd, PathOf(rel)));
    // Any other failure is final; ELOOP and EXDEV come from the resolve flags meeting a link or an
    // escape.
    if (errno != ENOSYS && errno != EPERM) {  // EPERM: a sandbox that filters the call
      Fail(error, errno == ELOOP || errno == EXDEV ? "A symbolic link is in the way" : "Cannot open directory",
           PathOf(rel));
      return nullptr;
    }
  }
#endif
  // The walk starts from a duplicate, so each Step can replace dir while this object keeps its own
  // fd_; an empty rel gives this directory again.
  std::unique_ptr<TRootedDir> dir(new TRootedDir(dup(fd_), path_));
  if (dir->fd_ < 0) {
    Fail(error, "Cannot open directory", path_);
    return nullptr;
  }
  for (const std::string& part : parts) {
    // Each part is opened from the descriptor of the one before, not by path text.
    dir = dir->Step(part, create, error);
    if (!dir) return nullptr;
  }
  return dir;
}

std::unique_ptr<TRootedDir> TRootedDir::OpenDir(const std::string& rel, std::string* error) const {
  return Walk(rel, false, error);
}

std::unique_ptr<TRootedDir> TRootedDir::MakeDirs(const std::string& rel, std::string* error) const {
  return Walk(rel, true, error);
}

bool TRootedDir::Stat(const std::string& name, FileInfo* info) const {
  struct stat st;
  if (!ValidName(name) || fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  info->isDir = S_ISDIR(st.st_mode);
  info->isLink = S_ISLNK(st.st_mode);
  // Hidden follows the dot-file rule; size is 0 for anything but a regular file, and a link is
  // described, not its target.
  info->isHidden = name[0] == '.';
  info->size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  info->mtimeMs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return true;
}

bool TRootedDir::IsRegularFile(const std::string& name) const {
  struct stat st;
  return ValidName(name) && fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool TRootedDir::List(std::vector<DirEntry>* entries, std::string* error) const {
  // closedir closes this descriptor, leaving fd_ open.
  int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // its own read position
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    if (fd >= 0) close(fd);
    return Fail(error, "Cannot open directory", path_);
  }
  // readdir returns null both at the end and on error; errno, reset before each call, tells them
  // apart.
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    if (!Stat(name, &entry.info)) continue;  // vanished meanwhile
    entries->push_back(std::move(entry));
    errno = 0;
  }
  int readError = errno;
  closedir(d);
  if (readError != 0) return Fail(error, "Cannot read directory", path_, readError);
  return true;
}

std::unique_ptr<TFileStream> TRootedDir::CreateFile(const std::string& name, int mode, std::string* error) const {
  if (!ValidName(name)) {
    Fail(error, "Invalid name", name, EINVAL);
    return nullptr;
  }
  // A fresh file every time: whatever stood there (a link, a file linked
  // elsewhere) is removed, never written through.
  struct stat st;
  if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) {
      Fail(error, "A directory is in the way", PathOf(name), EISDIR);
      return nullptr;
    }
    // ENOENT means the entry went away meanwhile, which is fine.
    if (unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
      Fail(error, "Cannot replace file", PathOf(name));
      return nullptr;
    }
  }
  // With O_EXCL and O_NOFOLLOW the open fails if anything, a link included, appeared at the name
  // after the unlink.
  int fd = openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    Fail(error, "Cannot create file", PathOf(name));
    return nullptr;
  }
  // The new file is empty, so the stream starts with size 0.
  return TFileStream::Adopt(fd, 0);
}

std::unique_ptr<TFileStream> TRootedDir::OpenFile(const std::string& name, std::string* error) const {
  if (!ValidName(name)) {
    Fail(error, "Invalid name", name, EINVAL);
    return nullptr;
  }
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat check then refuses
  // anything but a regular file.
  int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "Cannot open file", PathOf(name));
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Fail(error, "Not a regular file", PathOf(name), EINVAL);
    return nullptr;
  }
  MakeBlocking(fd);
  return TFileStream::Adopt(fd, static_cast<int64_t>(st.st_size));
}

bool TRootedDir::RemoveFile(const std::string& name, std::string* error) const {
  if (ValidName(name) && unlinkat(fd_, name.c_str(), 0) == 0) return true;
  // ValidName is checked again so an invalid name reports EINVAL rather than a stale errno.
  return Fail(error, "Cannot delete file", PathOf(name), ValidName(name) ? errno : EINVAL);
}

bool TRootedDir::RemoveDir(const std::string& name, std::string* error) const {
  // AT_REMOVEDIR removes only an empty directory.
  if (ValidName(name) && unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0) return true;
  return Fail(error, "Cannot delete directory", PathOf(name), ValidName(name) ? errno : EINVAL);
}

bool TRootedDir::MakeDir(const std::string& name, std::string* error) const {
  if (!ValidName(name)) return Fail(error, "Invalid name", name, EINVAL);
  if (mkdirat(fd_, name.c_str(), 0777) == 0) return true;
  struct stat st;
  // An existing directory counts as success; an existing file or link does not.
  if (errno == EEXIST && fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return true;
  return Fail(error, "Cannot create directory", PathOf(name));
}

bool TRootedDir::MakeSymLink(const std::string& target, const std::string& name, std::string* error) const {
  if (!ValidName(name)) return Fail(error, "Invalid name", name, EINVAL);
  // target is written into the link as given; only name is validated.
  if (symlinkat(target.c_str(), fd_, name.c_str()) == 0) return true;
  return Fail(error, "Cannot create link", PathOf(name));
}

bool TRootedDir::SetFileTime(const std::string& name, int64_t mtimeMs, std::string* error) const {
  if (!ValidName(name)) return Fail(error, "Invalid name", name, EINVAL);
  struct timespec times[2];
  WriteTimes(mtimeMs, times);
  // AT_SYMLINK_NOFOLLOW sets the time of a link itself, not of its target.
  if (utimensat(fd_, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return true;
  return Fail(error, "Cannot set the time of", PathOf(name));
}

bool TRootedDir::SetExecutable(const std::string& name, std::string* error) const {
  if (!ValidName(name)) return Fail(error, "Invalid name", name, EINVAL);
  int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(error, "Cannot open file", PathOf(name));
  struct stat st;
  bool done = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              fchmod(fd, (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) == 0;
  // errno is saved before close can change it.
  int code = errno;
  close(fd);
  return done || Fail(error, "Cannot change the mode of", PathOf(name), code);
}

std::unique_ptr<TFileStream> OpenRegularFile(const std::string& path, std::string* error) {
  struct stat st;
  // A path that does not exist yet falls through to open, which reports the error.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {  // never opened: a device may act on open
    Fail(error, "Not a regular file", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "Cannot open file", path);
    return nullptr;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // swapped between the two looks
    close(fd);
    Fail(error, "Not a regular file", path, EINVAL);
    return nullptr;
  }
  MakeBlocking(fd);
  return TFileStream::Adopt(fd, static_cast<int64_t>(st.st_size));
}

}  // namespace platform
