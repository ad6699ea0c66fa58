/*
 * Converts between UTF-8 and the system ANSI code page through UTF-16, using the Windows
 * conversion calls with a size query before each conversion.
 */
#include <windows.h>

#include "common/Text.h"
#include "platform/AnsiCodePage.h"

namespace platform {

std::string Utf8ToAnsi(const std::string& text) {
  if (text.empty()) return std::string();
  // A character outside the Basic Multilingual Plane is one character: one
  // "?", where the system would make one of each half of its pair.
  const bool utf8 = GetACP() == CP_UTF8;
  std::u16string wide;
  for (char16_t unit : text::Utf8ToUtf16(text)) {
    // When the ANSI code page is not UTF-8, a low surrogate right after a high one overwrites it
    // with "?", so the pair becomes one unit.
    if (!utf8 && unit >= 0xDC00 && unit <= 0xDFFF && !wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF)
      wide.back() = u'?';
    else
      wide.push_back(unit);
  }
  const auto* src = reinterpret_cast<LPCWCH>(wide.data());
  // Characters the code page lacks become its default character.
  int size = WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  // A failed size query gives an empty string rather than an error.
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_ACP, 0, src, static_cast<int>(wide.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::string AnsiToUtf8(const std::string& bytes) {
  if (bytes.empty()) return std::string();
  int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string wide(static_cast<size_t>(size > 0 ? size : 0), u'\0');
  if (size > 0)
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<LPWSTR>(wide.data()), size);
  return text::Utf16ToUtf8(wide);
}

}  // namespace platform
