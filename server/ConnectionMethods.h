// tdserver's connection methods: the client introduces itself (SetName,
// SetAddress with the challenge check), the server proves its platform and
// version (VerifyPlatform), and the per-connection settings and queries
// (GetLastError, SetSDKPath, SetSupportSymLink, GetDebugWithPort, DirExists,
// GetEnv, GetEnvEx, SetEnvEx, ExpandPath). State lives in TSessionState.
#pragma once

#include <string>

#include "server/MethodTable.h"

namespace srv {

// Registers the catalogue method name ("DirExists") under its prepared text
// with exactly the catalogue's parameter list. Throws std::invalid_argument
// for a name the catalogue lacks.
void RegisterCatalogueMethod(MethodTable& table, const std::string& name, MethodHandler handler);

void RegisterConnectionMethods(MethodTable& table);

struct TSessionState;
// What ExpandPath answers for path: "~" and variable references expanded,
// then the path of this machine it names. False for an empty path or one
// the scratch root refuses (error filled then).
bool ExpandRemotePath(TSessionState& state, const std::string& path, std::string* local, std::string* error);

// Error codes the connection methods leave for GetLastError.
enum : int32_t {
  kErrPlatform = 13,
  kErrDirectory = 5,
  kErrInvalid = 9,
};

}  // namespace srv
