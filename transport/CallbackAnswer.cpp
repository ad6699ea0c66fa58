/*
 * Turns a listener callback's JSON answer into a 32-bit code. JSON integers are taken directly.
 * Strings are trimmed and parsed with from_chars. Any other shape, or a value outside int32, goes
 * to Fail, which writes a shortened rendering of the answer into error and returns false.
 */
#include "transport/CallbackAnswer.h"

#include <charconv>
#include <limits>

#include "common/Text.h"
#include "transport/JsonAscii.h"

namespace {

constexpr size_t kShownAnswer = 40;  // of a junk answer, in the error text

bool Fail(const nlohmann::json& answer, std::string* error) {
  std::string shown = ToAsciiJson(answer);
  // Keeps error texts short: an answer rendered longer than kShownAnswer keeps its first 40
  // characters followed by "...".
  if (shown.size() > kShownAnswer) shown = shown.substr(0, kShownAnswer) + "...";
  if (error) *error = "The callback answered " + shown + " where a number was expected";
  return false;
}

}  // namespace

bool ReadCallbackAnswer(const nlohmann::json& answer, int32_t* code, std::string* error) {
  int64_t value = 0;
  if (answer.is_number_integer()) {
    // Unsigned values above INT64_MAX would not fit get<int64_t>, so they are refused before the
    // conversion.
    if (answer.is_number_unsigned() && answer.get<uint64_t>() > uint64_t{std::numeric_limits<int64_t>::max()}) {
      return Fail(answer, error);
    }
    value = answer.get<int64_t>();
  } else if (answer.is_string()) {
    const std::string s = text::Trim(answer.get_ref<const std::string&>());
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first == last || *first == '+') return Fail(answer, error);
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) return Fail(answer, error);
  } else {
    return Fail(answer, error);
  }
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return Fail(answer, error);
  }
  *code = static_cast<int32_t>(value);
  return true;
}
