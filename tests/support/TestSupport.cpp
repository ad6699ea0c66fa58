#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Forks and execs program; the child's stdin/stdout/stderr are the given fds.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const RunOptions& options, int inFd,
            int outFd, int errFd) {
  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (const auto& [k, v] : options.env) {
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tdtest-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable first so read-only fixtures can go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink()) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                         std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = Spawn(program, args, options, inPipe[0], outPipe[1], errPipe[1]);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  size_t written = 0;
  int inFd = inPipe[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  int64_t deadline = NowMs() + options.timeoutMs;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, inFd >= 0 ? 3 : 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    char buf[65536];
    if (fds[0].revents) {
      ssize_t n = read(outPipe[0], buf, sizeof buf);
      if (n > 0) result.out.append(buf, n);
      else outOpen = false, fds[0].fd = -1;
    }
    if (fds[1].revents) {
      ssize_t n = read(errPipe[0], buf, sizeof buf);
      if (n > 0) result.err.append(buf, n);
      else errOpen = false;
    }
    if (inFd >= 0 && fds[2].revents) {
      ssize_t n = write(inFd, options.input.data() + written, options.input.size() - written);
      if (n > 0) written += n;
      if (n <= 0 || written == options.input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    if (!outOpen) outPipe[0] = -1;
    if (!errOpen) errPipe[0] = -1;
  }
  if (inFd >= 0) close(inFd);
  if (outPipe[0] >= 0) close(outPipe[0]);
  if (errPipe[0] >= 0) close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ServerProcess::ServerProcess(const std::vector<std::string>& extraArgs, const RunOptions& options) {
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC)) return;
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<std::string> args = {"--listen", "127.0.0.1", "--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  bool passwordGiven = false;  // else an explicitly empty one: tests run without a password file
  for (const std::string& a : extraArgs) passwordGiven |= a.rfind("--password", 0) == 0 || a.rfind("--passfile", 0) == 0;
  if (!passwordGiven) args.push_back("--password=");
  pid_ = Spawn(TD_SERVER_EXE, args, options, devnull, outPipe[1], 2);
  close(devnull);
  close(outPipe[1]);
  outFd_ = outPipe[0];
  int64_t deadline = NowMs() + 20000;
  while (NowMs() < deadline) {
    pollfd fd = {outFd_, POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    char buf[4096];
    ssize_t n = read(outFd_, buf, sizeof buf);
    if (n <= 0) break;
    startup_.append(buf, n);
    size_t pos = startup_.find("listening on ");
    size_t eol = pos == std::string::npos ? pos : startup_.find('\n', pos);
    if (eol != std::string::npos) {
      std::string line = startup_.substr(pos, eol - pos);
      port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
      break;
    }
  }
}

ServerProcess::~ServerProcess() { Stop(); }

void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    usleep(50000);
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (outFd_ >= 0) close(outFd_);
  outFd_ = -1;
}

RunningCopy::RunningCopy(const std::string& dir, const std::string& name) : path_(dir + "/" + name) {
  WriteFile(path_, ReadFile("/bin/sleep"));
  chmod(path_.c_str(), 0755);
  pid_ = fork();
  if (pid_ == 0) {
    execl(path_.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
  for (int i = 0; i < 500; ++i) {
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<size_t>(n)) == path_) return;
    usleep(10 * 1000);
  }
}

RunningCopy::~RunningCopy() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : out) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace testsupport
