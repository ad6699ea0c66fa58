// The standard file-mask rule, shared by the client and tdserver:
// case-insensitive; "*" matches any run of characters including none, "?"
// exactly one, "[a-c]" one character of the set or range, "[!a-c]" one
// character outside it.
#pragma once

#include <string>

bool MatchesMask(const std::string& name, const std::string& mask);
