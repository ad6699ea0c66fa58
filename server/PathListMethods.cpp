/*
 * Each ';'-separated entry is expanded through ExpandRemotePath, and the results are joined again
 * with ';'.
 */
#include "server/PathListMethods.h"

#include "common/Text.h"
#include "server/ConnectionMethods.h"

namespace srv {

bool ExpandAllPaths(TSessionState& state, const std::string& paths, std::string* newPaths) {
  newPaths->clear();
  std::string joined;
  bool first = true;
  for (const std::string& path : text::Split(paths, ';')) {
    std::string local, error;
    // An empty entry is not expanded and adds only its separator, so "a;;b" keeps its empty middle
    // place.
    if (!path.empty() && !ExpandRemotePath(state, path, &local, &error))
      return state.Fail(kErrInvalid, "Cannot expand path \"" + path + "\"" + (error.empty() ? "" : ": " + error));
    joined += (first ? "" : ";") + local;
    first = false;
  }
  *newPaths = joined;
  return true;
}

void RegisterPathListMethods(MethodTable& table) {
  RegisterCatalogueMethod(table, "ExpandAllPaths", [](MethodCall& call) {
    std::string newPaths;
    bool ok = ExpandAllPaths(SessionOf(call), call.Text(0), &newPaths);
    // The out text and the result are set even when the call failed.
    call.SetText(1, newPaths);
    call.SetBool(2, ok);
  });
}

}  // namespace srv
