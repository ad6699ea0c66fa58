/*
 * Lists the process environment as name and value pairs read from environ.
 */
#include "platform/HostInfo.h"

extern char** environ;

namespace platform {

std::vector<std::pair<std::string, std::string>> EnvironmentVariables() {
  std::vector<std::pair<std::string, std::string>> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text = *entry;
    size_t eq = text.find('=');
    // Each entry splits at its first '=', so "A=b=c" gives A and "b=c"; entries with no '=' or an
    // empty name are skipped.
    if (eq == std::string::npos || eq == 0) continue;
    result.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  }
  return result;
}

}  // namespace platform
