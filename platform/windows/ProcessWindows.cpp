// Child processes on Windows: CreateProcessW with the command line as it is,
// anonymous pipes read through PeekNamedPipe so a read never blocks.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace platform {

namespace {

constexpr DWORD kPipeBufferSize = 32768;

std::wstring Wide(const std::string& s) {
  std::u16string units = text::Utf8ToUtf16(s);
  return std::wstring(units.begin(), units.end());
}

HANDLE H(PipeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// True when the pipe has bytes or every writer is gone.
bool PipeHasNews(PipeHandle handle) {
  DWORD available = 0;
  if (!PeekNamedPipe(H(handle), nullptr, 0, nullptr, &available, nullptr)) return true;
  return available > 0;
}

}  // namespace

bool CreatePipe(PipeHandle* readEnd, PipeHandle* writeEnd, std::string* error) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, kPipeBufferSize)) {
    if (error) *error = SystemErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  // Only the write end goes to the child.
  SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  *readEnd = reinterpret_cast<PipeHandle>(r);
  *writeEnd = reinterpret_cast<PipeHandle>(w);
  return true;
}

int64_t ReadPipe(PipeHandle readEnd, void* buffer, int64_t count) {
  if (readEnd == kNoPipe || count <= 0) return -1;
  DWORD available = 0;
  if (!PeekNamedPipe(H(readEnd), nullptr, 0, nullptr, &available, nullptr)) return -1;
  if (available == 0) return 0;
  DWORD want = static_cast<DWORD>(std::min<int64_t>(count, available)), got = 0;
  if (!ReadFile(H(readEnd), buffer, want, &got, nullptr)) return -1;
  return got;
}

void ClosePipe(PipeHandle handle) {
  if (handle != kNoPipe) CloseHandle(H(handle));
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& commandLine, const ProcessOptions& options,
                                                  std::string* error, int* errorCode) {
  std::wstring line = Wide(commandLine);
  std::wstring workDir = Wide(options.workDir);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  const bool redirect = options.stdOut != kNoPipe || options.stdErr != kNoPipe;
  if (redirect) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = options.stdOut != kNoPipe ? H(options.stdOut) : nullptr;
    si.hStdError = options.stdErr != kNoPipe ? H(options.stdErr) : nullptr;
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, redirect ? TRUE : FALSE, CREATE_NO_WINDOW, nullptr,
                      workDir.empty() ? nullptr : workDir.c_str(), &si, &pi)) {
    int code = static_cast<int>(GetLastError());
    if (error) *error = SystemErrorText(code);
    if (errorCode) *errorCode = code;
    return nullptr;
  }
  CloseHandle(pi.hThread);
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pi.dwProcessId;
  child->waitHandle_ = reinterpret_cast<intptr_t>(pi.hProcess);
  return child;
}

ChildProcess::~ChildProcess() {
  if (waitHandle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(waitHandle_));
}

bool ChildProcess::HasEnded() {
  if (ended_) return true;
  HANDLE process = reinterpret_cast<HANDLE>(waitHandle_);
  if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  ended_ = true;
  exitCode_ = static_cast<int>(code);
  return true;
}

bool ChildProcess::Wait(int64_t timeoutMs, const std::vector<PipeHandle>& wake) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max<int64_t>(timeoutMs, 0));
  for (;;) {
    if (HasEnded()) return true;
    for (PipeHandle h : wake)
      if (h != kNoPipe && PipeHasNews(h)) return HasEnded();
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // Anonymous pipes cannot be waited on: look at them every few ms.
    WaitForSingleObject(reinterpret_cast<HANDLE>(waitHandle_), static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10)));
  }
}

void ChildProcess::Kill() {
  if (!HasEnded()) TerminateProcess(reinterpret_cast<HANDLE>(waitHandle_), 1);
}

}  // namespace platform
