// tdserver's ExpandAllPaths: a list of paths separated by ";" expanded one
// by one as ExpandPath does, joined again with ";". Empty entries stay
// empty; the first path that cannot be expanded fails the call and names it.
#pragma once

#include <string>

#include "server/MethodTable.h"
#include "server/SessionState.h"

namespace srv {

bool ExpandAllPaths(TSessionState& state, const std::string& paths, std::string* newPaths);

void RegisterPathListMethods(MethodTable& table);

}  // namespace srv
