/*
 * Runs tdclient as a child process with standard output and error on a pipe or pseudo-terminal,
 * and collects what it writes into output_ as the test reads; a read that waits more than two
 * minutes throws. Finish drains the output before reaping the process, and the destructor kills
 * and reaps a child that was never reaped. GateRelay accepts loopback connections on a free port
 * and opens a matching server connection for each, with one thread copying bytes each way. Only
 * the client-to-server thread is gated: the passed_ count, the holding_ and open_ flags and the
 * count of ended threads sit under one mutex and condition variable, which WaitUntilHolding and
 * Open use to watch and release the hold.
 */
#include "tests/e2e_output/OutputTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace outputtest {

namespace {

// A read that waits longer than this means the program hangs: the test fails
// instead of waiting for ever.
constexpr int kStuckMs = 120000;

}  // namespace

LiveClient::LiveClient(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       const std::string& cwd, int terminalWidth) {
  int readFd = -1, writeFd = -1;
  if (terminalWidth > 0) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(terminalWidth);
    size.ws_row = 24;
    // The test reads the master end; the slave end becomes the program's output, so the program
    // sees a terminal with that many columns.
    if (openpty(&readFd, &writeFd, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    struct termios raw {};
    tcgetattr(writeFd, &raw);
    cfmakeraw(&raw);  // bytes pass unchanged: no "\n" to "\r\n"
    tcsetattr(writeFd, TCSANOW, &raw);
  } else {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    readFd = fds[0];
    writeFd = fds[1];
  }
  // Close-on-exec keeps the read end out of the child program.
  fcntl(readFd, F_SETFD, FD_CLOEXEC);
  // argv points into store, so store must outlive execv; data() gives the writable char* that
  // execv takes.
  std::vector<std::string> store{TD_CLIENT_EXE};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Standard input comes from /dev/null, so the program never waits on the test for input.
    int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    dup2(writeFd, 1);
    // Both streams go to one descriptor, so output_ holds standard output and error in the order
    // they were written.
    dup2(writeFd, 2);
    for (const auto& [k, v] : env) {
      // An empty value unsets the variable, which is how Env() means "not set".
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    }
    // Finish returns 126 when the child cannot change folder and 127 when the program cannot
    // start.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must close its write end, or the read end would never report the end of output and
  // reads would run into the two-minute limit.
  close(writeFd);
  fd_ = readFd;
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

LiveClient::~LiveClient() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

bool LiveClient::ReadSome(int waitMs) {
  if (fd_ < 0) return false;
  struct pollfd p {fd_, POLLIN, 0};
  int ready = poll(&p, 1, waitMs);
  // With waitMs 0 an empty poll only means nothing yet; with a wait it means the limit passed, and
  // a poll error throws too.
  if (ready == 0 && waitMs == 0) return false;
  if (ready <= 0) throw std::runtime_error("tdclient wrote nothing for two minutes");
  char buffer[4096];
  ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n <= 0) {  // a terminal reports EIO once the program is gone
    close(fd_);
    fd_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool LiveClient::ReadUntil(const std::string& text) {
  // Searches all of output_ each time, so text split across two reads is still found.
  while (output_.find(text) == std::string::npos)
    if (!ReadSome(kStuckMs)) return false;
  return true;
}

void LiveClient::ReadAvailable() {
  while (ReadSome(0)) {
  }
}

int LiveClient::Finish() {
  // Draining comes first: a child blocked on a full pipe would never exit, so waiting for it
  // before reading could hang.
  while (ReadSome(kStuckMs)) {
  }
  if (!reaped_) {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return exitCode_;
}

bool LiveClient::Running() {
  if (reaped_) return false;
  int status = 0;
  // WNOHANG returns 0 while the child runs; any other result counts as ended and records the exit
  // code once.
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  reaped_ = true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

GateRelay::GateRelay(int serverPort, int64_t holdAfter) : serverPort_(serverPort), holdAfter_(holdAfter) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in addr lets the system pick a free port; getsockname then reads the chosen port back
  // into addr.
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 8) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("relay cannot listen");
  port_ = ntohs(addr.sin_port);
  // The thread starts only after listenFd_ and port_ are set.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

GateRelay::~GateRelay() {
  // Shutting the listening socket makes the blocked accept4 fail and AcceptLoop end; shutting each
  // relayed socket wakes blocked recv calls, and notify_all wakes gated waits, which then see
  // stopping_. Sockets are closed only after every thread has joined.
  stopping_ = true;
  shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  close(listenFd_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  for (auto& t : threads_) t.join();
  for (int fd : sockets_) close(fd);
}

bool GateRelay::WaitUntilHolding() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Wakes on holding or on any pump ending; only holding counts as success, so a connection that
  // ends before the limit gives false.
  return changed_.wait_for(lock, std::chrono::milliseconds(kStuckMs), [this] { return holding_ || pumpsEnded_ > 0; }) &&
         holding_;
}

void GateRelay::Open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

void GateRelay::AcceptLoop() {
  while (!stopping_) {
    int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Fails once the destructor shuts the listening socket.
    if (client < 0) return;
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(serverPort_));
    // If the server cannot be reached, the client is dropped and the loop waits for the next one.
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(client);
      if (server >= 0) close(server);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.push_back(client);
    sockets_.push_back(server);
    // passed_ is one count for all connections, so holdAfter counts client bytes summed across
    // them.
    threads_.emplace_back([this, client, server] { Pump(client, server, true); });
    threads_.emplace_back([this, client, server] { Pump(server, client, false); });
  }
}

void GateRelay::Pump(int from, int to, bool gated) {
  char buffer[16384];
  for (;;) {
    size_t want = sizeof buffer;
    if (gated) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits while the gate is shut and the limit is reached; holding_ is set and announced only
      // once.
      while (!open_ && !stopping_ && passed_ >= holdAfter_) {
        if (!holding_) {
          holding_ = true;
          changed_.notify_all();
        }
        changed_.wait(lock);
      }
      if (stopping_) return;
      // Caps the read so that exactly holdAfter bytes pass: with holdAfter 1048576 and 1040000
      // passed, want is min(16384, 8576) = 8576.
      if (!open_) want = std::min<size_t>(want, static_cast<size_t>(holdAfter_ - passed_));
    }
    ssize_t n = recv(from, buffer, want, 0);
    if (n <= 0) break;
    for (ssize_t sent = 0; sent < n;) {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the loop resends whatever a partial
      // send left.
      ssize_t k = send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
      if (k <= 0) return;
      sent += k;
    }
    if (gated) {
      std::lock_guard<std::mutex> lock(mutex_);
      passed_ += n;
    }
  }
  // Half-closing passes the end of stream on while the other direction keeps running.
  shutdown(to, SHUT_WR);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pumpsEnded_;
  }
  changed_.notify_all();
}

}  // namespace outputtest
