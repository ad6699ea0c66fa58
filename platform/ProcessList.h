// A snapshot of the running processes with their image paths, and the
// file-system redirection switch of 32-bit programs on 64-bit Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  int64_t pid = 0;
  std::string exeName;    // the executable's file name, e.g. "qws.exe"
  std::string imagePath;  // full path of the executable; empty when it cannot be found out
};

// Every running process the system lists. False (with error) when no
// snapshot can be taken.
bool SnapshotProcesses(std::vector<ProcessEntry>* processes, std::string* error);

// Ends the process with that id forcibly (it need not be our child). False
// (with error) when there is no such process or it may not be ended.
bool KillProcess(int64_t pid, std::string* error);

// True when this is a 32-bit process on 64-bit Windows; false elsewhere.
bool IsWow64Process();
// Turns the redirection off and fills the state to restore; false when it
// was not turned off (always false where there is no redirection).
bool DisableFsRedirection(void** oldState);
void RevertFsRedirection(void* oldState);

}  // namespace platform
