// JSON text received from a peer. nlohmann's parser is iterative, but copying
// and printing a value recurse, so the nesting of a peer's JSON is bounded.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace wire {

// Deepest nesting of arrays and objects accepted from a peer.
constexpr int kMaxJsonDepth = 256;

// Parses [first, last) as JSON. Returns a discarded value (is_discarded())
// when the text is not JSON or nests deeper than kMaxJsonDepth.
nlohmann::json ParseJson(const char* first, const char* last);
inline nlohmann::json ParseJson(const std::string& text) { return ParseJson(text.data(), text.data() + text.size()); }

// True when no array or object in [first, last) nests deeper than limit.
// Brackets inside strings do not count.
bool NestingWithin(const char* first, const char* last, int limit);

}  // namespace wire
