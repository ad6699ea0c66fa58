/*
 * Stateless parsers for option text.
 */
#include "frontend/OptionValues.h"

#include <cstdint>
#include <cstdlib>

std::vector<std::string> SplitOptionValue(const std::string& Value) {
  std::vector<std::string> items;
  size_t i = 0, n = Value.size();
  // Each pass skips line breaks, then reads one item up to an unquoted comma, which is consumed,
  // or a line break, which is left for the next pass. An unclosed quote makes the rest of the
  // value one item, commas included.
  for (;;) {
    while (i < n && (Value[i] == '\r' || Value[i] == '\n')) ++i;
    if (i >= n) break;
    std::string item;
    char quote = 0;
    bool endedByComma = false;
    while (i < n) {
      char c = Value[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ',') {
        ++i;
        endedByComma = true;
        break;
      } else if (c == '\r' || c == '\n') {
        break;
      }
      item += c;
      ++i;
    }
    items.push_back(item);
    // An item that starts right at the end of the value is not added: "a,"
    // stops here; ",a" went on to the next item.
    if (!endedByComma && i >= n) break;
  }
  return items;
}

std::string Unquote(const std::string& Text, char Quote) {
  if (Text.size() >= 2 && Text.front() == Quote && Text.back() == Quote) return Text.substr(1, Text.size() - 2);
  return Text;
}

std::unique_ptr<TKeyedSet> SplitEntries(const std::vector<std::string>& List) {
  if (List.empty()) return nullptr;
  auto set = std::make_unique<TKeyedSet>();
  for (const auto& text : List) {
    size_t start = 0;
    for (;;) {
      size_t semi = text.find(';', start);
      std::string piece = text.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      // Empty pieces from ";;" or a trailing ";" are dropped, and a repeated piece is kept once
      // because the set is keyed.
      if (!piece.empty()) set->emplace(piece, std::string());
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  return set;
}

bool StrToInt32(const std::string& Text, int32_t* Value) {
  size_t i = 0;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) ++i;
  if (i == Text.size()) return false;
  for (size_t k = i; k < Text.size(); ++k)
    if (Text[k] < '0' || Text[k] > '9') return false;
  // Leading zeros are harmless; more than 10 significant digits never fit.
  size_t first = i;
  while (first + 1 < Text.size() && Text[first] == '0') ++first;
  // Leading zeros are skipped before counting, so "00000000042" has two significant digits; ten
  // digits such as 9999999999 pass this test and are then rejected by the range check.
  if (Text.size() - first > 10) return false;
  // With at most ten digits the value fits a long long, so strtoll cannot overflow here.
  long long v = std::strtoll(Text.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *Value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt32Def(const std::string& Text, int32_t Default) {
  int32_t v;
  return StrToInt32(Text, &v) ? v : Default;
}
