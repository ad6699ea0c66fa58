/*
 * Reads the process environment block as UTF-16 and returns each variable as a UTF-8 name and
 * value pair.
 */
#include <windows.h>

#include <cwchar>

#include "common/Text.h"
#include "platform/HostInfo.h"

namespace platform {

std::vector<std::pair<std::string, std::string>> EnvironmentVariables() {
  std::vector<std::pair<std::string, std::string>> result;
  LPWCH block = GetEnvironmentStringsW();
  if (!block) return result;
  // The block is a run of zero-terminated entries ended by an empty one. Each step skips one entry
  // and its zero.
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
    std::string text = text::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(entry)));
    size_t eq = text.find('=');
    // "=C:=C:\dir" and its like are the shell's per-drive folders, not variables.
    if (eq == std::string::npos || eq == 0) continue;
    // The split is at the first '=', so a value may itself contain '='.
    result.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  }
  FreeEnvironmentStringsW(block);
  return result;
}

}  // namespace platform
