// Child processes on Windows: CreateProcessW with the command line as it is,
// anonymous pipes read through PeekNamedPipe so a read never blocks. A child
// inherits exactly its three standard handles, named in a handle list.
#include <windows.h>

#include <algorithm>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/windows/WideText.h"

namespace platform {

namespace {

constexpr DWORD kPipeBufferSize = 32768;

HANDLE H(PipeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// True when the pipe has bytes or every writer is gone.
bool PipeHasNews(PipeHandle handle) {
  DWORD available = 0;
  if (!PeekNamedPipe(H(handle), nullptr, 0, nullptr, &available, nullptr)) return true;
  return available > 0;
}

// The null device as an inheritable handle, for a standard handle the caller gives none.
HANDLE OpenNullDevice(bool forWriting) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     OPEN_EXISTING, 0, nullptr);
}

// The handles a child inherits, and nothing else, through a thread attribute list.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ok_ = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
          UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    initialised_ = true;
  }
  ~InheritList() {
    if (initialised_) DeleteProcThreadAttributeList(List());
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  bool Ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST List() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  bool ok_ = false;
  bool initialised_ = false;
};

// The name part of a "NAME=value" entry; entries such as "=C:=C:\\x" keep their leading "=".
std::wstring EntryName(const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); }

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// This process's environment with the changes applied, as a block of
// zero-terminated UTF-16 entries ending with an empty one.
std::wstring ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::wstring> entries;
  if (LPWCH block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    std::wstring wideName = Wide(name);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::wstring& e) { return SameName(EntryName(e), wideName); }),
                  entries.end());
    if (!value.empty()) entries.push_back(wideName + L"=" + Wide(value));
  }
  std::wstring result;
  for (const std::wstring& e : entries) result += e + L'\0';
  result += L'\0';
  return result;
}

}  // namespace

bool CreatePipe(PipeHandle* readEnd, PipeHandle* writeEnd, std::string* error) {
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, nullptr, kPipeBufferSize)) {
    if (error) *error = SystemErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  // Neither end is inheritable: Start lets a child inherit a write end by name.
  *readEnd = reinterpret_cast<PipeHandle>(r);
  *writeEnd = reinterpret_cast<PipeHandle>(w);
  return true;
}

int64_t ReadPipe(PipeHandle readEnd, void* buffer, int64_t count) {
  if (readEnd == kNoPipe || count <= 0) return -1;
  DWORD available = 0;
  DWORD want = static_cast<DWORD>(std::min<int64_t>(count, kPipeBufferSize)), got = 0;
  if (!PeekNamedPipe(H(readEnd), nullptr, 0, nullptr, &available, nullptr)) {
    // Every writer is gone. Bytes they left may still be there (Wine says so
    // only through ReadFile), and reading a broken pipe never blocks.
    return ReadFile(H(readEnd), buffer, want, &got, nullptr) && got > 0 ? static_cast<int64_t>(got) : -1;
  }
  if (available == 0) return 0;
  want = static_cast<DWORD>(std::min<int64_t>(count, available));
  if (!ReadFile(H(readEnd), buffer, want, &got, nullptr)) return -1;
  return got;
}

int64_t WritePipe(PipeHandle writeEnd, const void* buffer, int64_t count) {
  if (writeEnd == kNoPipe || count < 0) return -1;
  const char* p = static_cast<const char*>(buffer);
  int64_t left = count;
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(left, kPipeBufferSize)), written = 0;
    // Fails with ERROR_NO_DATA or ERROR_BROKEN_PIPE once the reader is gone.
    if (!WriteFile(H(writeEnd), p, chunk, &written, nullptr)) return -1;
    p += written;
    left -= written;
  }
  return count;
}

void ClosePipe(PipeHandle handle) {
  if (handle != kNoPipe) CloseHandle(H(handle));
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& commandLine, const ProcessOptions& options,
                                                  std::string* error, int* errorCode) {
  std::wstring line = Wide(commandLine);
  std::wstring workDir = Wide(options.workDir);
  // Standard input reads the null device; output without a pipe goes there too.
  HANDLE nullIn = options.stdIn == kNoPipe ? OpenNullDevice(false) : INVALID_HANDLE_VALUE;
  HANDLE nullOut = options.stdOut == kNoPipe || options.stdErr == kNoPipe ? OpenNullDevice(true) : INVALID_HANDLE_VALUE;
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = options.stdIn != kNoPipe ? H(options.stdIn) : nullIn;
  si.StartupInfo.hStdOutput = options.stdOut != kNoPipe ? H(options.stdOut) : nullOut;
  si.StartupInfo.hStdError = options.stdErr != kNoPipe ? H(options.stdErr) : nullOut;
  std::vector<HANDLE> inherited = {si.StartupInfo.hStdInput, si.StartupInfo.hStdOutput};
  if (si.StartupInfo.hStdError != si.StartupInfo.hStdOutput) inherited.push_back(si.StartupInfo.hStdError);
  // The pipe ends given are inheritable only while this child starts.
  for (PipeHandle pipe : {options.stdIn, options.stdOut, options.stdErr})
    if (pipe != kNoPipe) SetHandleInformation(H(pipe), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  InheritList inherit(inherited);
  si.lpAttributeList = inherit.Ok() ? inherit.List() : nullptr;
  std::wstring environment = options.environment.empty() ? std::wstring() : ChildEnvironment(options.environment);
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (inherit.Ok() ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                                environment.empty() ? nullptr : environment.data(),
                                workDir.empty() ? nullptr : workDir.c_str(), &si.StartupInfo, &pi);
  int code = started ? 0 : static_cast<int>(GetLastError());
  for (PipeHandle pipe : {options.stdIn, options.stdOut, options.stdErr})
    if (pipe != kNoPipe) SetHandleInformation(H(pipe), HANDLE_FLAG_INHERIT, 0);
  if (nullIn != INVALID_HANDLE_VALUE) CloseHandle(nullIn);
  if (nullOut != INVALID_HANDLE_VALUE) CloseHandle(nullOut);
  if (!started) {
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
