// One local directory as the client walks it: names in the file system's
// order, each tagged as a file or a directory; "." and ".." never appear.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ra {

struct TLocalEntry {
  std::string Name;
  bool IsDirectory = false;
  bool IsLink = false;  // a symbolic link (a directory walk never descends into one to delete)
};

// Lists dir (ending with a separator): hidden and system entries included,
// directories only when includeSubDir, files only when filterList is null or
// its first mask matches. False with the system's message on failure.
bool ListLocalDirectory(const std::string& dir, bool includeSubDir, const nlohmann::json& filterList,
                        std::vector<TLocalEntry>* entries, std::string* error);

}  // namespace ra
