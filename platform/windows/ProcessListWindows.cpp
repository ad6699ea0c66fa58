/*
 * Lists running processes from a Toolhelp snapshot, filling each entry with its pid, executable
 * name and, when the process can be opened and queried, its full image path. It also ends a
 * process by pid and reaches the WOW64 functions of kernel32 by name at run time, so a missing
 * export gives false or does nothing instead of a load failure. The state DisableFsRedirection
 * writes is what RevertFsRedirection takes back.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/ProcessList.h"

namespace platform {
namespace {

// On Windows wchar_t is 16 bits wide, so the text can be read in place as char16_t up to its
// terminator.
std::string FromWide(const wchar_t* s) {
  return text::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(s)));
}

// The process's full image path; empty when it cannot be opened or asked.
std::string ImagePathOf(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return std::string();
  // Room for the longest extended-length path; size goes in as a count of characters, and the call
  // writes back the length it used.
  wchar_t buffer[32768];
  DWORD size = static_cast<DWORD>(sizeof buffer / sizeof buffer[0]);
  std::string path;
  if (QueryFullProcessImageNameW(process, 0, buffer, &size)) path = FromWide(buffer);
  // The handle is closed whether or not the query succeeded.
  CloseHandle(process);
  return path;
}

// Gives nullptr when kernel32 or the named export is absent, so each caller tests the pointer
// before calling it.
template <typename Fn>
Fn Kernel32Function(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

bool SnapshotProcesses(std::vector<ProcessEntry>* processes, std::string* error) {
  // Cleared first, so a failed snapshot leaves an empty list.
  processes->clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    if (error) *error = "Cannot list processes: " + SystemErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  PROCESSENTRY32W entry;
  // Process32FirstW needs dwSize set to the structure's size, or it fails.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    ProcessEntry process;
    process.pid = entry.th32ProcessID;
    process.exeName = FromWide(entry.szExeFile);
    // Pid 0 is the idle process, which cannot be opened, so its image path stays empty.
    if (process.pid != 0) process.imagePath = ImagePathOf(entry.th32ProcessID);
    processes->push_back(std::move(process));
  }
  CloseHandle(snapshot);
  return true;
}

bool KillProcess(int64_t pid, std::string* error) {
  // A pid must fit a DWORD: 0, negatives and anything above 0xFFFFFFFF skip OpenProcess and give a
  // null handle.
  HANDLE process = pid > 0 && pid <= 0xFFFFFFFFLL ? OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)) : nullptr;
  if (!process) {
    // A pid of 0 or less made no system call, so ERROR_INVALID_PARAMETER is reported instead of a
    // last-error value.
    if (error) *error = SystemErrorText(pid > 0 ? static_cast<int>(GetLastError()) : ERROR_INVALID_PARAMETER);
    return false;
  }
  bool ok = TerminateProcess(process, 1) != 0;
  if (!ok && error) *error = SystemErrorText(static_cast<int>(GetLastError()));
  CloseHandle(process);
  return ok;
}

bool IsWow64Process() {
  using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  Fn isWow64 = Kernel32Function<Fn>("IsWow64Process");
  BOOL result = FALSE;
  // False when the export is missing, when the call fails, or when the process does not run under
  // WOW64.
  return isWow64 && isWow64(GetCurrentProcess(), &result) && result;
}

bool DisableFsRedirection(void** oldState) {
  using Fn = BOOL(WINAPI*)(PVOID*);
  Fn disable = Kernel32Function<Fn>("Wow64DisableWow64FsRedirection");
  *oldState = nullptr;
  return disable && disable(oldState);
}

void RevertFsRedirection(void* oldState) {
  using Fn = BOOL(WINAPI*)(PVOID);
  Fn revert = Kernel32Function<Fn>("Wow64RevertWow64FsRedirection");
  // Does nothing where the export is absent.
  if (revert) revert(oldState);
}

}  // namespace platform
