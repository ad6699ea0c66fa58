// The list file of a clean: one path a line; a byte-order mark (UTF-8,
// UTF-16) decides the encoding, otherwise Windows-1252. Lines are read
// piecewise; each names a file or directory to keep, relative to the cleaned
// directory or starting with it. Keys are relative paths with backslashes,
// lower-cased (kept entries are compared without regard to case).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "common/Stream.h"

namespace srv {

// dirForms: the ways the cleaned directory may be written at a line's start
// (compared exactly). Lines that climb out of the directory name nothing.
bool ReadKeepList(TStream& stream, const std::vector<std::string>& dirForms, std::set<std::string>* keys,
                  std::string* error);
// The key of a path relative to the cleaned directory ("sub\A.o" -> "sub\a.o").
std::string KeepKey(const std::string& relative);

}  // namespace srv
