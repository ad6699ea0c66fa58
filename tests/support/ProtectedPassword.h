// Builds protected passwords the way other programs do, for tests: RC4 with
// the first key over the UTF-16LE password, markers inserted at the given
// code-unit positions, RC4 with the second key, every code unit as four
// hexadecimal digits. Header-only: the tests that use it link the profile code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Text.h"
#include "credentials/RACredentials.h"

namespace testsupport {

inline std::u16string Rc4Units(const std::string& key, const std::u16string& units) {
  std::string bytes;
  for (char16_t u : units) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  std::string out = credentials::Rc4(key, bytes);
  std::u16string result;
  for (size_t i = 0; i + 1 < out.size(); i += 2)
    result.push_back(static_cast<char16_t>(static_cast<uint8_t>(out[i]) | (static_cast<uint8_t>(out[i + 1]) << 8)));
  return result;
}

inline std::string MakeProtectedPassword(const std::string& plain, const std::vector<size_t>& markerAt,
                                         int keyBits = 128, bool upper = true) {
  std::u16string inner =
      Rc4Units(credentials::PassPhraseKey(credentials::kFirstPassPhrase, keyBits), text::Utf8ToUtf16(plain));
  const std::u16string marker = text::Utf8ToUtf16(credentials::kMarker);
  for (auto it = markerAt.rbegin(); it != markerAt.rend(); ++it) inner.insert(std::min(*it, inner.size()), marker);
  std::u16string outer = Rc4Units(credentials::PassPhraseKey(credentials::kSecondPassPhrase, keyBits), inner);
  std::string hex;
  for (char16_t u : outer) hex += text::Format(upper ? "%04X" : "%04x", static_cast<unsigned>(u));
  return hex;
}

}  // namespace testsupport
