// UTF-8 text to the UTF-16 of the wide Windows API and back.
#pragma once

#include <string>

#include "common/Text.h"

namespace platform {

inline std::wstring Wide(const std::string& s) {
  std::u16string units = text::Utf8ToUtf16(s);
  return std::wstring(units.begin(), units.end());
}

inline std::string Narrow(const wchar_t* s, size_t count) {
  return text::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(s), count));
}

inline std::string Narrow(const std::wstring& s) { return Narrow(s.data(), s.size()); }

}  // namespace platform
