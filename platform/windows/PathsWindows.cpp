#include <windows.h>

#include "common/Text.h"
#include "platform/Paths.h"

namespace platform {

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::u16string wide = text::Utf8ToUtf16(path);
  DWORD needed = GetFullPathNameW(reinterpret_cast<LPCWSTR>(wide.c_str()), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::u16string full(needed, u'\0');
  DWORD got = GetFullPathNameW(reinterpret_cast<LPCWSTR>(wide.c_str()), needed,
                               reinterpret_cast<LPWSTR>(full.data()), nullptr);
  if (got == 0 || got >= needed) return path;
  full.resize(got);
  return text::Utf16ToUtf8(full);
}

std::string MakeExtendedPath(const std::string& path) {
  // The extended form reaches the file system as it is: no "/" to "\\", no
  // "." or ".." resolved. So the path is made full and normal first.
  if (path.empty() || path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0) return path;
  return WindowsExtendedPath(AbsolutePath(path));
}

}  // namespace platform
