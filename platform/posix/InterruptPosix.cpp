/*
 * Runs one registered callback when SIGINT or SIGTERM arrives, then lets that signal end the
 * process with its default action. The signal handler only writes the signal number into a pipe. A
 * detached thread reading the pipe copies the callback under a mutex and calls it outside the
 * lock. It then restores the default action, unblocks the signal and raises it again. OnInterrupt
 * replaces the callback on every call, but sets up the pipe, thread and handlers only on the
 * first.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/Interrupt.h"

namespace platform {
namespace {

int gWakeFds[2] = {-1, -1};

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

std::function<void()>& Handler() {
  static std::function<void()> handler;
  return handler;
}

// Only what is safe inside a signal handler: the number goes down a pipe.
extern "C" void OnSignal(int signal) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = write(gWakeFds[1], &byte, 1);
  errno = saved;
}

void WaitForSignal() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = read(gWakeFds[0], &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    handler = Handler();
  }
  if (handler) handler();
  const int signal = byte;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  kill(getpid(), signal);
  for (;;) pause();  // the signal ends the process
}

bool Install() {
  if (pipe(gWakeFds) != 0) return false;
  for (int fd : gWakeFds) fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::thread(WaitForSignal).detach();
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return true;
}

}  // namespace

void OnInterrupt(std::function<void()> handler) {
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    Handler() = std::move(handler);
  }
  static const bool installed = Install();
  (void)installed;
}

}  // namespace platform
