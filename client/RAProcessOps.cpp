// Process and debugger operations of TRAClient: Run (a program on the server,
// with progress through a TProgressListenerCallBack), Debug, and the GDB
// session calls, whose failures are read with GDBGetLastError.
#include "client/RAClientBase.h"
#include "client/RAOpGuard.h"
#include "client/RAPaths.h"
#include "client/RAProgressCallBack.h"
#include "common/Text.h"
#include "platform/CurrentProcess.h"
#include "proxy/RAClientProxy.h"

namespace {

// Records the GDB session's error (no operation code).
void FetchGDBError(TServerMethodsClient& proxy, const ra::TErrorSlot& slot, int32_t Id, bool ReadError) {
  // The code starts at 0 and is whatever GDBGetLastError leaves in it; the text and the code are
  // stored in the slot together.
  int32_t code = 0;
  std::string text = proxy.GDBGetLastError(Id, ReadError, code);
  slot.Set(text, code);
}

}  // namespace

// Passes an empty Dir, so Path is taken as a local path and the program is looked for in the
// remote directory that mirrors it.
bool TRAClient::Run(const str& Path, const str& Params, const str& WorkDir, const std::vector<str>* EnvList,
                    const str& Launcher, const str& UserName, int32_t& Pid, str& CommandFile,
                    const IProgressListenerRef& Listener) {
  return Run(str(), Path, Params, WorkDir, EnvList, Launcher, UserName, Pid, CommandFile, Listener);
}

// CommandFile is cleared before the connection check, so every false result leaves it empty.
bool TRAClient::Run(const str& Dir, const str& Name, const str& Params, const str& WorkDir,
                    const std::vector<str>* EnvList, const str& Launcher, const str& UserName, int32_t& Pid,
                    str& CommandFile, const IProgressListenerRef& Listener) {
  CommandFile.clear();
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, ra::TFailurePolicy{}, [&] {
    str remoteDir;
    str remoteName;
    if (!Dir.empty()) {
      // With Dir "C:/proj" and Name "a.exe", NormalizeDir gives "C:\proj\" and the name is
      // "C:\proj\a.exe"; remoteDir stays empty and no drive mapping is done on this branch.
      remoteName = Name.empty() ? Dir : ra::NormalizeDir(Dir) + Name;
    } else {
      // A local path: the program was uploaded to the directory that mirrors it.
      str local = ra::NormalizeLocalPath(Name);
      // RemoteDirOf yields the mirror directory with a trailing backslash (a Linux path loses its
      // leading "/"), and only the file name part goes as the name.
      remoteDir = ra::RemoteDirOf(local);
      remoteName = ra::FileNamePart(local, ra::kLocalStyle);
    }
    // Env stays JSON null for a missing or empty list, so the server never gets an empty array.
    json env;  // null: none
    if (EnvList && !EnvList->empty()) {
      env = json::array();
      for (const str& line : *EnvList) env.push_back(line);
    }
    // Params and WorkDir are trimmed; Launcher and UserName go as given, and without a listener no
    // callback is sent.
    return FClientProxy->Run(remoteDir, remoteName, text::Trim(Params), text::Trim(WorkDir), env, Launcher, UserName,
                             Pid, CommandFile, MakeProgressCallBack(Listener));
  });
}

// Port and Handle are zeroed before the checks, so a false result, including one for a server
// without FDebugWithPort, leaves them 0.
bool TRAClient::Debug(const str& UserName, bool Proc32, int32_t& Handle, int32_t& Port, int32_t& Id) {
  Port = 0;
  Handle = 0;
  if (!FConnected || !FClientProxy || !FDebugWithPort) return false;
  bool ok = ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, ra::TFailurePolicy{}, [&] {
    // The server is given this process's id narrowed to 32 bits; the third argument is always 0.
    int32_t clientId = static_cast<int32_t>(platform::CurrentProcessId());
    return FClientProxy->Debug(UserName, Proc32, 0, clientId, Port, Id);
  });
  // Id is reset on failure so a caller cannot keep a session id from a failed start; on success it
  // holds what the server wrote.
  if (!ok) Id = 0;
  return ok;
}

namespace {

// A GDB call: false reads the session's error with GDBGetLastError(Id,
// readError); anything raised records 9.
bool GDBCall(TServerMethodsClient& proxy, const ra::TErrorSlot& slot, int32_t Id, bool readError,
             const std::function<bool()>& call) {
  // Anything the call raises is recorded as a raised error; a false answer instead records the
  // session's error read with GDBGetLastError.
  return ra::Guarded(slot, errcause::kRaised, [&] {
    if (call()) return true;
    FetchGDBError(proxy, slot, Id, readError);
    return false;
  });
}

}  // namespace

// GDBCall receives Id by value before the call, so a failure reads the error of the Id the caller
// passed in, not one the server may have written.
bool TRAClient::GDBStart(const str& LauncherPath, int32_t PrepCommandId, bool LLDBKernel, int32_t& Id,
                         int64_t& EntryPoint, int64_t& Capabilities) {
  if (!FConnected || !FClientProxy) return false;
  return GDBCall(*FClientProxy, {FLastError, FLastErrNo}, Id, false, [&] {
    return FClientProxy->GDBStart(LauncherPath, PrepCommandId, LLDBKernel, Id, EntryPoint, Capabilities);
  });
}

// Each GDB call below requires a connection and reads errors without readError set.
bool TRAClient::GDBStop(int32_t Id) {
  if (!FConnected || !FClientProxy) return false;
  return GDBCall(*FClientProxy, {FLastError, FLastErrNo}, Id, false, [&] { return FClientProxy->GDBStop(Id); });
}

bool TRAClient::GDBInterrupt(int32_t Id, int32_t Pid) {
  if (!FConnected || !FClientProxy) return false;
  return GDBCall(*FClientProxy, {FLastError, FLastErrNo}, Id, false,
                 [&] { return FClientProxy->GDBInterrupt(Id, Pid); });
}

bool TRAClient::GDBLog(int32_t Id, const str& Value, bool IncludeCRLF) {
  if (!FConnected || !FClientProxy) return false;
  return GDBCall(*FClientProxy, {FLastError, FLastErrNo}, Id, false,
                 [&] { return FClientProxy->GDBLog(Id, Value, IncludeCRLF); });
}

bool TRAClient::GDBTerminate(int32_t Id, int32_t Pid) {
  if (!FConnected || !FClientProxy) return false;
  return GDBCall(*FClientProxy, {FLastError, FLastErrNo}, Id, false,
                 [&] { return FClientProxy->GDBTerminate(Id, Pid); });
}

bool TRAClient::GDBSendRequest(int32_t Id, const str& Request) {
  if (!FConnected || !FClientProxy) return false;
  return GDBCall(*FClientProxy, {FLastError, FLastErrNo}, Id, false,
                 [&] { return FClientProxy->GDBSendRequest(Id, Request); });
}

// Reply is cleared first so a failed call never leaves an old reply; this is the only GDB call
// that passes readError true.
bool TRAClient::GDBGetReply(int32_t Id, str& Reply) {
  Reply.clear();
  if (!FConnected || !FClientProxy) return false;
  return GDBCall(*FClientProxy, {FLastError, FLastErrNo}, Id, true,
                 [&] { return FClientProxy->GDBGetReply(Id, Reply); });
}
