// The standard file-mask rule: case-insensitive; "*" matches any run of
// characters including none, "?" exactly one, "[a-c]" one character of the
// set or range, "[!a-c]" one character outside it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ra {

bool MatchesMask(const std::string& name, const std::string& mask);
// True when filterList is null (no filter) or its first string matches name.
// Only file names are filtered; directories never are.
bool MatchesFilterList(const std::string& name, const nlohmann::json& filterList);

}  // namespace ra
