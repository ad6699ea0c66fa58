#include <cstdint>

#include "common/Text.h"
#include "platform/AnsiCodePage.h"

namespace platform {
namespace {

// Windows-1252 bytes 0x80..0x9F; the five unassigned bytes map to the C1
// control of the same value, as Windows does.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t ByteToUnit(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kHighControls[b - 0x80];
  return b;
}

char UnitToByte(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

std::string Utf8ToAnsi(const std::string& text) {
  std::u16string units = text::Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // A surrogate pair is one character and becomes one '?'.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
    bytes.push_back(UnitToByte(u));
  }
  return bytes;
}

std::string AnsiToUtf8(const std::string& bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  for (unsigned char b : bytes) units.push_back(ByteToUnit(b));
  return text::Utf16ToUtf8(units);
}

}  // namespace platform
