// Splitting a path at its last separator. Each name says whether the
// separator stays with the folder part. Separators are '/' and '\' unless
// the caller names its own (tdserver's paths split at '/' only).
#pragma once

#include <string>

inline constexpr const char* kAnySeparator = "/\\";

// "a/b/c.txt" -> "a/b/"; "" when the path has no separator.
std::string DirectoryKeepingSeparator(const std::string& path, const char* separators = kAnySeparator);
// "a/b/c.txt" -> "a/b"; "" when the path has no separator.
std::string DirectoryDroppingSeparator(const std::string& path, const char* separators = kAnySeparator);
// "a/b/c.txt" -> "c.txt"; the whole path when it has no separator.
std::string FileNameOf(const std::string& path, const char* separators = kAnySeparator);
