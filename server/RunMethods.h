// tdserver's process methods: Run starts a program that lies inside the
// scratch directory. With a progress callback the run is followed to its
// end: the callback hears [6, program] when it starts, [4, line] for each
// line of standard output and [5, line] for each line of standard error, is
// asked [2] about every 250 ms whether to cancel (any answer but 1 ends the
// program), and gets [3] at the end. Without a callback the program is
// started and left running. EnvList entries "NAME=VALUE" are added to the
// program's environment.
//
// Debugging is not offered: Debug and the GDB methods answer false with a
// text saying so (GetDebugWithPort is false), GetIOSLauncher answers empty.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "server/MethodTable.h"
#include "proxy/ProgressCodes.h"
#include "server/SessionState.h"

namespace srv {

// Progress kinds sent to a Run callback.
enum : int32_t {
  kRunAskCancel = progresscode::kAskCancel,
  kRunCompleted = progresscode::kCompleted,
  kRunOutput = 4,
  kRunErrorOutput = 5,
  kRunStarted = 6,
};

using TRunCallback = std::function<nlohmann::json(const nlohmann::json& argument)>;

struct TRunRequest {
  std::string Dir;       // the client's directory, may be empty
  std::string Name;      // the program, joined to Dir
  std::string Params;    // the command line's parameters
  std::string WorkDir;   // empty: the program's directory
  nlohmann::json EnvList;  // null or an array of "NAME=VALUE"
};

// Starts (and with a callback follows) the program. Pid receives its process
// id. False with the session's last error when the program cannot be
// resolved or started, exits with a code other than 0 (callback runs only),
// or is cancelled.
bool RunProgram(TSessionState& state, const TRunRequest& request, const TRunCallback& callback, int32_t* pid);

void RegisterRunMethods(MethodTable& table);

}  // namespace srv
