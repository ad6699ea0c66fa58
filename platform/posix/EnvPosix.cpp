/*
 * Reads and changes environment variables and derives per-user and program directories.
 * Configuration and documents folders come from XDG variables or HOME, and the executable's path
 * comes from the system. Each variable call refuses a name that is empty or contains '='.
 */
#include "platform/Env.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace platform {

bool FindEnv(const std::string& name, std::string* value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  const char* found = std::getenv(name.c_str());
  if (!found) return false;
  *value = found;
  return true;
}

bool SetEnv(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool UnsetEnv(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  return unsetenv(name.c_str()) == 0;
}

namespace {

std::string AbsoluteEnv(const char* name) {
  std::string value = GetEnv(name);
  // Only absolute values count; a relative or empty value gives an empty string, so callers fall
  // back.
  return !value.empty() && value[0] == '/' ? value : std::string();
}

std::string HomeSub(const char* sub) {
  std::string home = AbsoluteEnv("HOME");
  if (home.empty()) return std::string();
  // "/home/u" becomes "/home/u/.config"; a HOME of "/" stays "/" and gives "/.config".
  if (home.back() != '/') home += '/';
  return home + sub;
}

}  // namespace

std::string AppDataDir() {
  std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
  return dir.empty() ? HomeSub(".config") : dir;
}

std::string DocumentsDir() {
  std::string dir = AbsoluteEnv("XDG_DOCUMENTS_DIR");
  return dir.empty() ? HomeSub("Documents") : dir;
}

std::string ProgramPath() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // This first call only reports the needed size into size.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::string();
  char resolved[PATH_MAX];
  return realpath(buffer.data(), resolved) ? std::string(resolved) : std::string(buffer.data());
#else
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    // readlink adds no terminator and silently fills the buffer when the path is longer, so a full
    // buffer is retried at twice the size.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
#endif
}

std::string ProgramDir() {
  std::string path = ProgramPath();
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  // "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and an empty or slash-less path gives an
  // empty string.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace platform
