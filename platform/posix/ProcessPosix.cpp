// Child processes on POSIX: posix_spawn with pipes, poll, waitpid; a pidfd
// (Linux) lets a wait wake the moment the child ends.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/Process.h"

extern char** environ;

namespace platform {

namespace {

// Children dropped while running; reaped whenever a process starts or ends.
std::mutex gOrphanMutex;
std::vector<pid_t> gOrphans;

// An entry is removed once waitpid collects it, or when ECHILD says it is no longer our child; a
// child still running stays for the next call.
void ReapOrphans() {
  std::lock_guard<std::mutex> lock(gOrphanMutex);
  gOrphans.erase(std::remove_if(gOrphans.begin(), gOrphans.end(),
                                [](pid_t pid) {
                                  int status = 0;
                                  pid_t r = waitpid(pid, &status, WNOHANG);
                                  return r == pid || (r < 0 && errno == ECHILD);
                                }),
                 gOrphans.end());
}

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // CLOCK_MONOTONIC is not moved by changes to the wall clock, so the deadlines in Wait hold.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A pidfd turns readable when the child exits, which lets Wait poll on it; the result is -1 when
// the kernel or headers lack pidfd_open.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell convention: a child killed by signal 9 reports 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

// This process's environment with the given changes applied in order.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : changes) {
    const std::string prefix = name + "=";
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; }),
              env.end());
    // Every existing NAME= entry is removed first, so an empty value unsets the variable and a
    // repeated name keeps only its last value.
    if (!value.empty()) env.push_back(prefix + value);
  }
  return env;
}

}  // namespace

bool CreatePipe(PipeHandle* readEnd, PipeHandle* writeEnd, std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = strerror(errno);
    return false;
  }
  // Only the read end is non-blocking, which lets ReadPipe return 0 when no data is waiting.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  *readEnd = fds[0];
  *writeEnd = fds[1];
  return true;
}

int64_t ReadPipe(PipeHandle readEnd, void* buffer, int64_t count) {
  if (readEnd == kNoPipe || count <= 0) return -1;
  for (;;) {
    ssize_t n = read(static_cast<int>(readEnd), buffer, static_cast<size_t>(count));
    if (n > 0) return n;
    // End of file (all writers closed) and errors both give -1; 0 means nothing has arrived yet.
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

int64_t WritePipe(PipeHandle writeEnd, const void* buffer, int64_t count) {
  if (writeEnd == kNoPipe || count < 0) return -1;
  // A write to a pipe without readers fails with EPIPE; its SIGPIPE is held
  // back in this thread and taken off again so that it never arrives.
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  const char* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = write(static_cast<int>(writeEnd), p + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (errno == EPIPE) {
        const timespec zero{};
        // Takes away the pending SIGPIPE of this failed write while it is still blocked, so
        // restoring the mask does not deliver it.
        while (sigtimedwait(&pipeSignal, nullptr, &zero) == SIGPIPE) {
        }
      }
      // Bytes written before the failure are not reported; the whole call counts as failed.
      done = -1;
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return done;
}

void ClosePipe(PipeHandle handle) {
  if (handle != kNoPipe) close(static_cast<int>(handle));
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& commandLine, const ProcessOptions& options,
                                                  std::string* error, int* errorCode) {
  ReapOrphans();
  std::vector<std::string> args = SplitCommandLine(commandLine);
  // An empty command is reported as ENOENT, as a missing program would be.
  if (args.empty() || args[0].empty()) {
    if (error) *error = strerror(ENOENT);
    if (errorCode) *errorCode = ENOENT;
    return nullptr;
  }
  std::vector<char*> argv;
  // argv points into args, which must outlive posix_spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdIn != kNoPipe) {
    // Our read ends do not block; the child's standard input must.
    const int in = static_cast<int>(options.stdIn);
    // The blocking flag belongs to the shared open pipe, so the caller's descriptor becomes
    // blocking in this process too.
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  }
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.stdOut != kNoPipe)
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(options.stdOut), 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (options.stdErr != kNoPipe)
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(options.stdErr), 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child gets its three standard handles and nothing else of ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // The child starts with no blocked signals and SIGPIPE at its default action, whatever this
  // thread has set.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> envStore;
  std::vector<char*> envp;
  // With no changes the child gets environ as it is.
  if (!options.environment.empty()) {
    envStore = ChildEnvironment(options.environment);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = strerror(rc);
    if (errorCode) *errorCode = rc;
    return nullptr;
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  // waitHandle_ stays -1 without a pidfd; Wait then falls back to short polling.
  child->waitHandle_ = OpenPidFd(pid);
  return child;
}

ChildProcess::~ChildProcess() {
  if (waitHandle_ >= 0) close(static_cast<int>(waitHandle_));
  // A running child goes to the orphan list instead of being waited for, so the destructor never
  // blocks.
  if (!HasEnded()) {
    std::lock_guard<std::mutex> lock(gOrphanMutex);
    gOrphans.push_back(static_cast<pid_t>(pid_));
  }
  ReapOrphans();
}

bool ChildProcess::HasEnded() {
  if (ended_) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == static_cast<pid_t>(pid_)) {
    ended_ = true;
    exitCode_ = DecodeStatus(status);
  } else if (r < 0) {
    ended_ = true;  // not our child any more; nothing to wait for
    exitCode_ = 255;
  }
  return ended_;
}

bool ChildProcess::Wait(int64_t timeoutMs, const std::vector<PipeHandle>& wake) {
  // A negative timeout counts as zero: one check, no waiting.
  const int64_t deadline = NowMs() + std::max<int64_t>(timeoutMs, 0);
  for (;;) {
    if (HasEnded()) return true;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    // The poll list is rebuilt on every pass because poll overwrites revents.
    std::vector<pollfd> fds;
    for (PipeHandle h : wake)
      if (h != kNoPipe) fds.push_back({static_cast<int>(h), POLLIN, 0});
    // Without a pidfd the child's end is noticed by checking every few ms.
    int slice = static_cast<int>(std::min<int64_t>(left, waitHandle_ >= 0 ? left : 10));
    if (waitHandle_ >= 0) fds.push_back({static_cast<int>(waitHandle_), POLLIN, 0});
    int n = poll(fds.data(), fds.size(), slice);
    // A poll error other than EINTR ends the wait with the child's current state.
    if (n < 0 && errno != EINTR) return HasEnded();
    if (n > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        // A readable pidfd just loops back to HasEnded at the top.
        if (waitHandle_ >= 0 && fds[i].fd == static_cast<int>(waitHandle_)) continue;
        return HasEnded();  // a wake pipe has something to say
      }
    }
  }
}

void ChildProcess::Kill() {
  if (HasEnded()) return;
  // The exit status is not collected here; a later HasEnded or Wait reaps the child.
  kill(static_cast<pid_t>(pid_), SIGKILL);
}

}  // namespace platform
