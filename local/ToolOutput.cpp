/*
 * Turns raw bytes from a child's pipes into UTF-8 text and lines. DecodeText honours a leading
 * UTF-8 or UTF-16 byte-order mark, and otherwise falls back to DecodeAnsi, which keeps valid UTF-8
 * and converts anything else from the ANSI code page. DecodeAnsiPiece decodes a stream chunk by
 * chunk, holding back an unfinished UTF-8 sequence in the caller's pending text. TextToLines
 * splits the result into lines.
 */
#include "local/ToolOutput.h"

#include "common/Text.h"
#include "platform/AnsiCodePage.h"

namespace local {

namespace {

// Length of an unfinished UTF-8 sequence at the end of s (0 when none).
size_t IncompleteTail(const std::string& s) {
  size_t n = s.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx need 2, 3 and 4 bytes. A tail ending in a 3-byte
    // lead plus one continuation byte gives 2 to keep, while a complete 3-byte sequence gives 0.
    size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

std::string Utf16BytesToUtf8(const std::string& bytes, size_t start, bool bigEndian) {
  std::u16string wide;
  // An odd last byte has no partner and is left out.
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    wide.push_back(bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a));
  }
  return text::Utf16ToUtf8(wide);
}

}  // namespace

std::string DecodeAnsi(const std::string& bytes) {
  if (text::IsValidUtf8(bytes)) return bytes;
  return platform::AnsiToUtf8(bytes);
}

std::string DecodeAnsiPiece(std::string* pending, const char* data, size_t size, bool final) {
  pending->append(data, size);
  // final keeps nothing back, so the last call hands over every byte.
  size_t keep = final ? 0 : IncompleteTail(*pending);
  std::string ready = pending->substr(0, pending->size() - keep);
  pending->erase(0, pending->size() - keep);
  return DecodeAnsi(ready);
}

std::string DecodeText(const std::string& bytes) {
  auto starts = [&](const char* bom, size_t n) { return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return text::Utf16ToUtf8(text::Utf8ToUtf16(bytes.substr(3)));
  if (starts("\xFF\xFE", 2)) return Utf16BytesToUtf8(bytes, 2, false);
  if (starts("\xFE\xFF", 2)) return Utf16BytesToUtf8(bytes, 2, true);
  return DecodeAnsi(bytes);
}

std::vector<std::string> TextToLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // "\r\n" counts as one break: "a\r\n\nb" gives "a", "", "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last break is a line, and a trailing break adds no empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace local
