#include "platform/Env.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace platform {

std::string GetEnv(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return std::string();
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

bool SetEnv(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool UnsetEnv(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  return unsetenv(name.c_str()) == 0;
}

std::string ExpandEnvironmentStrings(const std::string& text) {
  std::string result;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('%', pos);
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() || name.find('=') != std::string::npos ? nullptr : std::getenv(name.c_str());
    if (value) {
      result.append(text, pos, open - pos);
      result.append(value);
      pos = close + 1;
    } else {
      // Keep the first "%" and look again from the second: it may open a reference.
      result.append(text, pos, close - pos);
      pos = close;
    }
  }
  result.append(text, pos, std::string::npos);
  return result;
}

namespace {

std::string AbsoluteEnv(const char* name) {
  std::string value = GetEnv(name);
  return !value.empty() && value[0] == '/' ? value : std::string();
}

std::string HomeSub(const char* sub) {
  std::string home = AbsoluteEnv("HOME");
  if (home.empty()) return std::string();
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
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
#endif
}

std::string ProgramDir() {
  std::string path = ProgramPath();
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace platform
