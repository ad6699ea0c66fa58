// The filter list of the listing and cleaning methods, read the same way by
// the client's local listings and by tdserver: its first mask selects file
// names; no list, an empty one or one without a mask selects every name.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/FileMask.h"

inline bool MatchesFilterList(const std::string& name, const nlohmann::json& filterList) {
  if (!filterList.is_array() || filterList.empty() || !filterList[0].is_string()) return true;
  return MatchesMask(name, filterList[0].get<std::string>());
}
