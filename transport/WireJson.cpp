/*
 * Checks the nesting depth of a peer's JSON with a quick scan before passing the text to
 * nlohmann's non-throwing parser, which marks any failure as discarded.
 */
#include "transport/WireJson.h"

namespace wire {

bool NestingWithin(const char* p, const char* last, int limit) {
  int depth = 0;
  bool inString = false;
  for (; p < last; ++p) {
    const char c = *p;
    if (inString) {
      // A backslash skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++p;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

nlohmann::json ParseJson(const char* first, const char* last) {
  if (!NestingWithin(first, last, kMaxJsonDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(first, last, nullptr, false);
}

}  // namespace wire
