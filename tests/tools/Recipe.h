// The text rules of a stand-in tool's recipe: argument references,
// escapes and wildcard patterns.
#pragma once

#include <string>
#include <vector>

namespace standin {

// $1..$9 replaced by the arguments (empty when missing), $* by all of them
// joined by blanks.
std::string Substitute(const std::string& text, const std::vector<std::string>& args);
// \n \r \t \\ and \xHH turned into their bytes; any other backslash stays.
std::string DecodeEscapes(const std::string& text);
// True when text matches pattern, where * is any run of characters and ?
// any one character.
bool MatchesPattern(const std::string& pattern, const std::string& text);
// All arguments joined by blanks.
std::string JoinArgs(const std::vector<std::string>& args);

}  // namespace standin
