// The server's answer to ListFilesEx / ListFiles, read and checked. The
// answer is a JSON array of strings: the listed directory, then per entry
// six fields (name, attributes, TSDate, TSTime, size, translation mark "t")
// or, for a listing without time stamps, two (name, attributes).
// Every entry name is checked: a name a hostile or broken server sends
// (".." and ".", separators, drive letters, empty) or one the local system
// cannot hold marks its entry as refused, with a text naming it; the other
// entries stay usable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/TimeStamp.h"

namespace ra {

constexpr int32_t kDirectoryAttr = 0x10;

struct TRemoteEntry {
  std::string Name;
  int32_t Attr = 0;
  TTimeStamp Time;  // zero without time stamps
  int64_t Size = 0;  // -1 (unknown) .. 2^63-1; never a size to allocate
  bool NeedTranslation = false;
  std::string Refused;  // why the name cannot become a local name; "" when it can
  bool IsDirectory() const { return (Attr & kDirectoryAttr) != 0; }
};

struct TRemoteListing {
  std::string Dir;  // the listed directory as the server names it; "" for an empty answer
  std::vector<TRemoteEntry> Entries;
};

// withTimeStamps: six fields per entry (ListFilesEx), else two (ListFiles
// with IncludesTimeStamp false). False with an error text on a malformed
// answer; an unusable name only marks its entry.
bool ParseRemoteListing(const nlohmann::json& answer, bool withTimeStamps, TRemoteListing* listing,
                        std::string* error);

// A link target the server reports for a framework's main file: a remote
// path whose parts are plain names. False with an error naming the target.
bool CheckLinkTarget(const std::string& target, std::string* error);

}  // namespace ra
