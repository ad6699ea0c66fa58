/*
 * Lists running processes by scanning the numeric entries of /proc, and kills them by pid; the
 * Windows redirection calls do nothing here. For each pid the executable path comes from the
 * /proc/<pid>/exe link. The name comes from that path, else argv[0] in cmdline, else comm, in that
 * order. A process for which none of these can be read is left out of the snapshot.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FileSystem.h"
#include "platform/ProcessList.h"

namespace platform {
namespace {

std::string BaseName(const std::string& path) {
  size_t pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ReadLink(const std::string& path) {
  std::string buf(4096, '\0');
  ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
  // A result that fills the whole buffer may be cut short, so it counts as unreadable, as do
  // failures such as missing permission.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::string();
  buf.resize(static_cast<size_t>(n));
  // The kernel marks a replaced or removed executable.
  const std::string deleted = " (deleted)";
  if (buf.size() > deleted.size() && buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0)
    buf.resize(buf.size() - deleted.size());
  return buf;
}

// At most limit bytes of a small /proc file.
std::string ReadSmallFile(const std::string& path, size_t limit) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string data(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    ssize_t n = read(fd, data.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(got);
  return data;
}

// The name the process was started under: the image's own name when the
// image path is readable, else argv[0], else the kernel's short name.
std::string ExeNameOf(const std::string& procDir, const std::string& imagePath) {
  if (!imagePath.empty()) return BaseName(imagePath);
  std::string cmdline = ReadSmallFile(procDir + "/cmdline", 4096);
  // cmdline holds the arguments separated by NUL bytes; with no NUL, find gives npos and substr
  // keeps the whole text.
  std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (!argv0.empty()) return BaseName(argv0);
  std::string comm = ReadSmallFile(procDir + "/comm", 64);
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

}  // namespace

bool SnapshotProcesses(std::vector<ProcessEntry>* processes, std::string* error) {
  processes->clear();
  DIR* d = opendir("/proc");
  if (!d) {
    if (error) *error = "Cannot list processes: " + SystemErrorText(errno);
    return false;
  }
  while (struct dirent* e = readdir(d)) {
    char* end = nullptr;
    long long pid = std::strtoll(e->d_name, &end, 10);
    // Only names made entirely of decimal digits are processes; entries such as "self" are
    // skipped.
    if (end == e->d_name || *end != '\0') continue;
    std::string procDir = std::string("/proc/") + e->d_name;
    ProcessEntry entry;
    entry.pid = pid;
    entry.imagePath = ReadLink(procDir + "/exe");
    entry.exeName = ExeNameOf(procDir, entry.imagePath);
    if (!entry.exeName.empty()) processes->push_back(std::move(entry));
  }
  closedir(d);
  return true;
}

bool KillProcess(int64_t pid, std::string* error) {
  if (pid <= 0 || kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
    // A pid of zero or less would signal a process group under kill, so it is refused and reported
    // as no such process.
    if (error) *error = SystemErrorText(pid <= 0 ? ESRCH : errno);
    return false;
  }
  return true;
}

bool IsWow64Process() { return false; }

bool DisableFsRedirection(void** oldState) {
  if (oldState) *oldState = nullptr;
  return false;
}

void RevertFsRedirection(void*) {}

}  // namespace platform
