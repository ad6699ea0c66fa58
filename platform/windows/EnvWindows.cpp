// The environment and the per-user folders on Windows: variables through the
// wide API (names are case-insensitive), folders from the shell's known
// folders.
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

// <windows.h> maps this name to its A/W variants; the project's own function
// of that name is meant here.
#undef ExpandEnvironmentStrings

#include "common/Text.h"
#include "platform/Env.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) result = Narrow(path, wcslen(path));
  CoTaskMemFree(path);
  return result;
}

}  // namespace

bool FindEnv(const std::string& name, std::string* value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  std::wstring wideName = Wide(name);
  std::wstring buffer(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {  // undefined, or defined and empty
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      value->clear();
      return true;
    }
    if (n < buffer.size()) {
      *value = Narrow(buffer.data(), n);
      return true;
    }
    buffer.resize(n);  // n is the size needed, its terminating zero included
  }
}

bool SetEnv(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  return SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str()) != 0;
}

bool UnsetEnv(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  // Removing a variable that is not there is not a failure.
  return SetEnvironmentVariableW(Wide(name).c_str(), nullptr) != 0 || GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

std::string AppDataDir() { return KnownFolder(FOLDERID_RoamingAppData); }
std::string DocumentsDir() { return KnownFolder(FOLDERID_Documents); }

std::string ProgramPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return Narrow(buffer.data(), n);
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramDir() {
  std::string path = ProgramPath();
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return std::string();
  // The root of a drive keeps its separator: "C:\".
  return sep == 2 && path[1] == ':' ? path.substr(0, 3) : path.substr(0, sep);
}

}  // namespace platform
