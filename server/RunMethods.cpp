/*
 * Run resolves the program inside the scratch root, checks that it is a regular file reached
 * through real directories, validates the environment list and builds a command line. With no
 * callback, the process is started and left running. With a callback, RunHostTool follows the
 * process: each output line goes to the callback, and the callback is asked whether to cancel.
 * Debug and the GDB methods are registered as fixed answers that fail with kNoDebugging.
 */
#include "server/RunMethods.h"

#include <cctype>
#include <memory>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/RootedDir.h"
#include "transport/CallbackAnswer.h"
#include "server/ConnectionMethods.h"
#include "server/HostTools.h"
#include "server/ServerPaths.h"

namespace srv {

namespace {

constexpr const char* kNoDebugging = "Debugging is not supported by this server";

// A letter or underscore, then letters, digits and underscores.
bool ValidVariableName(const std::string& name) {
  // For example, "_A1" is valid, while "1A" and "A-B" are not.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Only a regular file inside the scratch directory runs: every folder on the
// way and the file itself are taken as they are, a link is never followed.
bool IsRunnableInside(const TScratchRoot& root, const TResolvedPath& program, std::string* error) {
  // Below gives the path under the root, split at the last '/'. For example, "bin/tool" gives dir
  // "bin" and name "tool", and "tool" gives an empty dir.
  const std::string below = root.Below(program.Local);
  const size_t slash = below.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : below.substr(0, slash);
  const std::string name = slash == std::string::npos ? below : below.substr(slash + 1);
  auto top = platform::TRootedDir::Open(root.Root(), error);
  auto parent = top ? top->OpenDir(dir, error) : nullptr;
  // When opening fails, error keeps the text that Open or OpenDir left in it.
  if (!parent) return false;
  if (name.empty() || !parent->IsRegularFile(name)) {
    *error = "Access denied: " + program.Remote + " is no regular file inside the scratch directory";
    return false;
  }
  return true;
}

bool CheckEnvList(const nlohmann::json& envList, std::vector<std::string>* pairs, std::string* error) {
  // A null list is accepted and adds no pairs.
  if (envList.is_null()) return true;
  if (!envList.is_array()) {
    *error = "The environment list is not an array";
    return false;
  }
  for (const nlohmann::json& entry : envList) {
    if (!entry.is_string()) {
      *error = "An environment entry is not a string";
      return false;
    }
    std::string pair = entry.get<std::string>();
    size_t eq = pair.find('=');
    // The name ends at the first '=', so "PATH=/a=b" has the name "PATH" and a value that contains
    // '='. A NUL byte anywhere is refused.
    if (eq == std::string::npos || !ValidVariableName(pair.substr(0, eq)) || pair.find('\0') != std::string::npos) {
      *error = "An environment entry is not NAME=VALUE with a valid name: " + pair;
      return false;
    }
    pairs->push_back(pair);
  }
  return true;
}

// The program's command line; extra environment entries go through env(1),
// so no shell is involved.
bool CommandLineOf(const std::string& program, const std::vector<std::string>& envPairs, const std::string& params,
                   std::string* line, std::string* error) {
  // Refused because the program path is later placed between double quotes.
  if (program.find('"') != std::string::npos) {
    *error = "Invalid program path: " + program;
    return false;
  }
  // With no environment entries, the program is quoted directly. Otherwise the env tool comes
  // first, followed by the pairs and the program as quoted arguments.
  if (envPairs.empty()) {
    *line = "\"" + program + "\"";
  } else {
    std::string env = FindHostTool("env");
    if (env.empty()) {
      *error = "This host has no env tool to set the program's environment";
      return false;
    }
    *line = platform::JoinCommandLine(env, envPairs) + " " + platform::QuoteArgument(program);
  }
  // Params are appended exactly as the client sent them.
  if (!params.empty()) *line += " " + params;
  return true;
}

// Whether the client answered value; junk stops what asked, with its text in junk.
bool Answered(const nlohmann::json& answer, int32_t value, std::string* junk) {
  int32_t code = 0;
  // The result is false both for an answer that is not a code and for any other code.
  return ReadCallbackAnswer(answer, &code, junk) && code == value;
}

}  // namespace

bool RunProgram(TSessionState& state, const TRunRequest& request, const TRunCallback& callback, int32_t* pid) {
  *pid = 0;
  TScratchRoot root(state.Settings().ScratchDir);
  std::string remote = request.Dir.empty() ? request.Name : JoinRemote(request.Dir, request.Name);
  // A Dir without a Name still goes on to resolution.
  if (request.Name.empty() && request.Dir.empty()) return state.Fail(kErrBadArgument, "No program given");
  TResolvedPath program, workDir;
  std::string error;
  if (!root.Resolve(remote, TAccess::Write, &program, &error)) return state.Fail(kErrBadArgument, error);
  if (!platform::FileExists(program.Local)) return state.Fail(4, "File does not exist: " + program.Remote);
  if (!IsRunnableInside(root, program, &error)) return state.Fail(kErrBadArgument, error);
  if (request.WorkDir.empty()) {
    // With no WorkDir, the program's directory is used. For example, "/s/bin/tool" runs in
    // "/s/bin", and workDir.Remote stays empty.
    workDir.Local = program.Local.substr(0, program.Local.find_last_of('/'));
  } else if (!root.Resolve(request.WorkDir, TAccess::Write, &workDir, &error)) {
    return state.Fail(kErrBadArgument, error);
  } else if (!platform::DirExists(workDir.Local)) {
    return state.Fail(5, "Directory does not exist: " + workDir.Remote);
  }
  std::vector<std::string> envPairs;
  std::string line;
  if (!CheckEnvList(request.EnvList, &envPairs, &error) ||
      !CommandLineOf(program.Local, envPairs, request.Params, &line, &error))
    return state.Fail(kErrBadArgument, error);

  // Without a callback, success means only that the process started. Its exit code is never seen
  // here.
  if (!callback) {
    platform::ProcessOptions options;
    options.workDir = workDir.Local;
    int code = 0;
    std::unique_ptr<platform::ChildProcess> child = platform::ChildProcess::Start(line, options, &error, &code);
    if (!child) return state.Fail(kErrToolMissing, "Cannot start " + program.Remote + ": " + error);
    *pid = static_cast<int32_t>(child->Id());
    return true;  // left running; reaped when it ends
  }

  // Started is sent before the run, and Completed below is sent after it even when the start
  // failed, so the client always hears both.
  callback(nlohmann::json::array({kRunStarted, program.Remote}));
  TToolRunOptions options;
  options.WorkDir = workDir.Local;
  // The reference captures stay valid because RunHostTool returns before this frame ends.
  options.OnLine = [&](TStreamKind kind, const std::string& text) {
    callback(nlohmann::json::array({kind == TStreamKind::Out ? kRunOutput : kRunErrorOutput, text}));
  };
  std::string junk;  // an answer that was no code
  // Each poll sends [2]. Only an answer of code 1 lets the run go on, and the text of an answer
  // that is not a code is kept in junk for the error.
  options.Cancelled = [&] { return !Answered(callback(nlohmann::json::array({kRunAskCancel})), 1, &junk); };
  TToolResult result;
  bool started = RunHostTool(line, options, &result, &error);
  *pid = static_cast<int32_t>(result.Pid);
  callback(nlohmann::json::array({kRunCompleted}));
  if (!started) return state.Fail(kErrToolMissing, "Cannot start " + program.Remote + ": " + error);
  // An answer that was not a code becomes the error text. A plain cancel gives the fixed message.
  if (result.Cancelled) return state.Fail(kErrToolFailed, junk.empty() ? "Operation canceled by user" : junk);
  if (result.ExitCode != 0)
    return state.Fail(kErrToolFailed, text::Format("%s ended with exit code %d", program.Remote.c_str(), result.ExitCode));
  return true;
}

void RegisterRunMethods(MethodTable& table) {
  RegisterCatalogueMethod(table, "Run", [](MethodCall& call) {
    // In-ordinals 0 to 4 are Dir, Name, Params, WorkDir and EnvList.
    TRunRequest request{call.Text(0), call.Text(1), call.Text(2), call.Text(3), call.Json(4)};
    TRunCallback callback;
    // A callback exists only when the client passed one at ordinal 9. It captures call by
    // reference, which is valid only while RunProgram runs.
    if (!call.IsNull(9)) callback = [&call](const nlohmann::json& argument) { return call.Callback(9, argument); };
    int32_t pid = 0;
    bool ok = RunProgram(SessionOf(call), request, callback, &pid);
    call.SetInt32(7, pid);
    call.SetText(8, "");
    call.SetBool(10, ok);
  });
  RegisterCatalogueMethod(table, "Debug", [](MethodCall& call) {
    call.SetInt32(4, 0);
    call.SetInt32(5, 0);
    // The session records the error, and Fail's result is the answer.
    call.SetBool(6, SessionOf(call).Fail(kErrBadArgument, kNoDebugging));
  });
  // The GDB methods: every one fails; GDBGetLastError tells why.
  struct TGdbMethod {
    const char* name;
    size_t result;
    // Ordinals of out-parameters to zero. -1 means there is none.
    int outInt32;   // an Int32 out-parameter to zero, or -1
    int outInt64a;  // Int64 out-parameters to zero, or -1
    int outInt64b;
    int outText;    // a text out-parameter to empty, or -1
  };
  // For example, GDBStart answers false at ordinal 6 after zeroing the Int32 at 3 and the Int64s
  // at 4 and 5. GDBGetReply empties its text at 1.
  for (const TGdbMethod& m : {TGdbMethod{"GDBStart", 6, 3, 4, 5, -1}, TGdbMethod{"GDBStop", 1, -1, -1, -1, -1},
                              TGdbMethod{"GDBInterrupt", 2, -1, -1, -1, -1}, TGdbMethod{"GDBLog", 3, -1, -1, -1, -1},
                              TGdbMethod{"GDBTerminate", 2, -1, -1, -1, -1},
                              TGdbMethod{"GDBSendRequest", 2, -1, -1, -1, -1},
                              TGdbMethod{"GDBGetReply", 2, -1, -1, -1, 1}}) {
    // m is captured by value because the loop's list elements do not outlive the loop.
    RegisterCatalogueMethod(table, m.name, [m](MethodCall& call) {
      if (m.outInt32 >= 0) call.SetInt32(static_cast<size_t>(m.outInt32), 0);
      if (m.outInt64a >= 0) call.SetInt64(static_cast<size_t>(m.outInt64a), 0);
      if (m.outInt64b >= 0) call.SetInt64(static_cast<size_t>(m.outInt64b), 0);
      if (m.outText >= 0) call.SetText(static_cast<size_t>(m.outText), "");
      call.SetBool(m.result, false);
    });
  }
  RegisterCatalogueMethod(table, "GDBGetLastError", [](MethodCall& call) {
    // Reports the same code and text that Debug records.
    call.SetInt32(2, kErrBadArgument);
    call.SetText(3, kNoDebugging);
  });
  RegisterCatalogueMethod(table, "GetIOSLauncher", [](MethodCall& call) { call.SetText(2, ""); });
}

}  // namespace srv
