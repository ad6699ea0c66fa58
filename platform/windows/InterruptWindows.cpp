// Interrupts on Windows: Ctrl-C, Ctrl-Break and closing the console reach a
// console control handler, which the system calls on a thread of its own.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/Interrupt.h"

namespace platform {
namespace {

// The code a process ended by Ctrl-C exits with (STATUS_CONTROL_C_EXIT).
constexpr UINT kControlCExitCode = 0xC000013A;

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

std::function<void()>& Handler() {
  static std::function<void()> handler;
  return handler;
}

BOOL WINAPI OnControl(DWORD) {
  static std::atomic<bool> seen{false};
  // A second interrupt while the handler runs changes nothing.
  if (seen.exchange(true)) return TRUE;
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    handler = Handler();
  }
  if (handler) handler();
  ExitProcess(kControlCExitCode);
}

}  // namespace

void OnInterrupt(std::function<void()> handler) {
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    Handler() = std::move(handler);
  }
  static const bool installed = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
  (void)installed;
}

}  // namespace platform
