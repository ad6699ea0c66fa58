/*
 * Matches a file name against a mask code point by code point, with letters case-folded for ASCII
 * and Latin-1. MatchesMask remembers the last "*" so that a failed step can retry with that star
 * absorbing one more name character. A "[" is handed to MatchSet, which reports whether the set is
 * closed and whether the character falls in it.
 */
#include "common/FileMask.h"

#include <string_view>

#include "common/Text.h"

namespace {

// Code points of UTF-8 text, so that "?" stands for one character.
std::u32string CodePoints(const std::string& s) {
  std::u16string u16 = text::Utf8ToUtf16(s);
  std::u32string out;
  out.reserve(u16.size());
  for (size_t i = 0; i < u16.size(); ++i) {
    char32_t c = u16[i];
    // A high surrogate followed by a low one is combined, so the pair D83D DE00 becomes U+1F600
    // and "?" consumes it whole.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 && u16[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
      ++i;
    }
    out += c;
  }
  return out;
}

// Simple case folding: ASCII and the Latin-1 letters.
char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

// Matches the set starting at mask[i] == '[' against c; sets i past the set.
// An unclosed "[" is an ordinary character.
bool MatchSet(const std::u32string& mask, size_t& i, char32_t c, bool* isSet) {
  size_t j = i + 1;
  bool negate = j < mask.size() && mask[j] == '!';
  if (negate) ++j;
  size_t first = j;
  bool hit = false;
  // The test j == first keeps a "]" right after "[" or "[!" as a member, so "[]a]" is the set of
  // "]" and "a".
  while (j < mask.size() && (mask[j] != ']' || j == first)) {
    char32_t lo = Fold(mask[j]);
    char32_t hi = lo;
    // A "-" followed by "]" is taken literally, so "[a-]" holds "a" and "-".
    if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
      hi = Fold(mask[j + 2]);
      j += 2;
    }
    if (lo <= c && c <= hi) hit = true;
    ++j;
  }
  if (j >= mask.size()) {  // no closing bracket
    *isSet = false;
    return false;
  }
  *isSet = true;
  i = j + 1;
  return hit != negate;
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  const std::u32string n = CodePoints(name);
  const std::u32string m = CodePoints(mask);
  size_t ni = 0, mi = 0;
  size_t starMask = std::u32string::npos, starName = 0;
  while (ni < n.size()) {
    if (mi < m.size() && m[mi] == '*') {
      // Tracing "a*c" on "abbc": the star is remembered at name position 1. "b" fails against "c"
      // twice, and each time the match restarts one name character later, until "c" matches and
      // the mask ends.
      starMask = ++mi;
      starName = ni;
      continue;
    }
    bool step = false;
    if (mi < m.size()) {
      char32_t c = Fold(n[ni]);
      if (m[mi] == '?') {
        step = true;
        ++mi;
      } else if (m[mi] == '[') {
        size_t next = mi;
        bool isSet = false;
        bool hit = MatchSet(m, next, c, &isSet);
        if (isSet) {
          if (hit) {
            step = true;
            mi = next;
          }
        } else if (c == '[') {
          step = true;
          ++mi;
        }
      } else if (Fold(m[mi]) == c) {
        step = true;
        ++mi;
      }
    }
    if (step) {
      ++ni;
    } else if (starMask != std::u32string::npos) {
      mi = starMask;
      ni = ++starName;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  return mi == m.size();
}
