// The server's method set as data: every method's name as prepared and its
// parameters by position (name, kind, direction), the result last. The proxy
// sends and reads values by these positions; tdserver registers its methods
// from the same table, so the two ends cannot drift apart.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace catalogue {

enum class Kind { Text, Int32, Int64, Boolean, Stream, Json, Callback };
enum class Direction { In = 1, Out = 2, InOut = 3, Result = 4 };

struct Param {
  const char* name;
  Kind kind;
  Direction dir;
};

// Method identifiers: the index of the method in Methods(), in catalogue order.
enum MethodId : size_t {
  PutFile, PutFileEx, PutRemoteFile, PutRemoteFileEx, GetFile, ListFiles, ListFilesEx, RemoveFile,
  RemoveFileEx, RemoveFiles, RemoveFilesEx, CleanDir, CleanDirEx, FileExists, FileExistsEx, GetSymLinkInfo,
  GetSymLinkTargetPath, CreateSymLink, VerifyPlatform, DirExists, ExpandPath, ExpandAllPaths, Run, Debug,
  GetDebugWithPort, GetEnv, GetEnvEx, SetEnvEx, SetName, SetSDKPath, SetAddress, SetSupportSymLink, GetLastError,
  ClearResources, GetXcodeSDKs, GetDevices, GetProvisionProfiles, CodeSignApplication, CreateDebugSymbolBundle,
  CreateIPhoneArchiveFile, CreateProductArchiveFile, InstallIPhoneArchiveFile, GetDeveloperID,
  CreateUniversalFile, GDBStart, GDBStop, GDBInterrupt, GDBLog, GDBTerminate, GDBSendRequest, GDBGetReply,
  GDBGetLastError, GetIOSLauncher,
  kMethodCount
};

struct Method {
  const char* name;             // short name, e.g. "DirExists"
  std::vector<Param> params;    // by position; a result is the last entry
  std::string Text() const;     // the command text the client prepares
  bool HasResult() const { return !params.empty() && params.back().dir == Direction::Result; }
};

// All 53 methods, indexed by MethodId.
const std::vector<Method>& Methods();
const Method& MethodOf(MethodId id);
// By short name; null when there is none.
const Method* FindMethod(const std::string& name);

}  // namespace catalogue
