/*
 * Finds a program by bare name along the paths SearchPathW searches, adding ".exe" when the name
 * has none, and returns its full UTF-8 path or empty.
 */
#include <windows.h>

#include "common/Text.h"
#include "platform/ProgramSearch.h"

namespace platform {

std::string FindProgram(const std::string& name) {
  // A name holding a separator or drive colon is refused rather than searched.
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return {};
  std::u16string wide = text::Utf8ToUtf16(name);
  DWORD needed = SearchPathW(nullptr, reinterpret_cast<LPCWSTR>(wide.c_str()), L".exe", 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::u16string found(needed, u'\0');
  DWORD got = SearchPathW(nullptr, reinterpret_cast<LPCWSTR>(wide.c_str()), L".exe", needed,
                          reinterpret_cast<LPWSTR>(found.data()), nullptr);
  // A result not under the first call's size (which counts the terminator) means the path changed
  // between calls.
  if (got == 0 || got >= needed) return {};
  found.resize(got);
  return text::Utf16ToUtf8(found);
}

}  // namespace platform
