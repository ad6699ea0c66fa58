// Splitting and converting option values: the field lists of the build
// options, quoted items, ";"-separated entry lists and integers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A keyed set of entries: key -> value (empty for the plain entry lists).
using TKeyedSet = std::map<std::string, std::string>;

// Items of a field list: split at commas outside single or double quotes
// (the quotes stay in the item); line breaks end an item and are skipped at
// an item's start. "a,,b" gives a, "", b; "a,b," gives a, b; "" gives none.
std::vector<std::string> SplitOptionValue(const std::string& Value);

// Text without its first and last character when both are Quote and it has
// at least two characters; otherwise Text.
std::string Unquote(const std::string& Text, char Quote);

// Each text cut at ";", non-empty pieces as keys with empty values. Null for
// an empty list; an empty set when every piece is empty.
std::unique_ptr<TKeyedSet> SplitEntries(const std::vector<std::string>& List);

// A signed 32-bit decimal integer (optional "-" or "+", digits only).
bool StrToInt32(const std::string& Text, int32_t* Value);
// StrToInt32, or Default when Text is not such an integer.
int32_t StrToInt32Def(const std::string& Text, int32_t Default);
