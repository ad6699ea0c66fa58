/*
 * Describes the server's remote methods as a fixed table and turns each into the name it is sent
 * under. Build lists every method once, with its parameters in the order their values are bound.
 * Methods() builds that table on first use and keeps it. MethodOf finds an entry by its position,
 * which is the method id, while FindMethod looks one up by its plain name. Both hand out
 * references into the same vector, so they stay valid for the program's lifetime.
 */
#include "proxy/ServerCatalogue.h"

namespace catalogue {

namespace {

// One- and two-letter aliases keep each table row short enough to read as a parameter signature;
// they are only visible inside this file.
constexpr Kind T = Kind::Text, I32 = Kind::Int32, I64 = Kind::Int64, B = Kind::Boolean, S = Kind::Stream,
               J = Kind::Json, C = Kind::Callback;
// Res marks a method's result, as distinct from its Out parameters, which come back through the
// caller's arguments.
constexpr Direction In = Direction::In, Out = Direction::Out, InOut = Direction::InOut, Res = Direction::Result;

// Each entry is a method name and its parameters as {name, kind, direction}. The position of an
// entry is its id, so inserting or reordering rows changes which method every id reaches. When a
// method has a result, ReturnParameter is its last parameter. SetName, SetAddress and
// SetSupportSymLink have none, so their calls return nothing. InOut parameters, such as GetFile's
// Size and FileExists's Path, are sent and then overwritten with the server's value. GetDevices
// lists only Device, because the SDK paths are never sent. Callback parameters are always In.
std::vector<Method> Build() {
  // Copy-list-initialization builds the whole vector in one expression; Methods() calls this only
  // once.
  return {
      {"PutFile", {{"Dir", T, In}, {"Name", T, In}, {"TSDate", I32, In}, {"TSTime", I32, In}, {"Size", I64, In},
                   {"Stream", S, In}, {"Flags", I32, In}, {"ReturnParameter", B, Res}}},
      {"PutFileEx", {{"Dir", T, In}, {"Name", T, In}, {"TSDate", I32, In}, {"TSTime", I32, In}, {"Size", I64, In},
                     {"Stream", S, In}, {"Flags", I32, In}, {"ListenerCallback", C, In},
                     {"ReturnParameter", B, Res}}},
      {"PutRemoteFile", {{"Dir", T, In}, {"Name", T, In}, {"TSDate", I32, In}, {"TSTime", I32, In},
                         {"Size", I64, In}, {"Path", T, In}, {"ReturnParameter", B, Res}}},
      {"PutRemoteFileEx", {{"Dir", T, In}, {"Name", T, In}, {"TSDate", I32, In}, {"TSTime", I32, In},
                           {"Size", I64, In}, {"Path", T, In}, {"ListenerCallback", C, In},
                           {"ReturnParameter", B, Res}}},
      {"GetFile", {{"Path", T, In}, {"TSDate", I32, In}, {"TSTime", I32, In}, {"Size", I64, InOut},
                   {"NeedTranslation", B, In}, {"ReturnParameter", S, Res}}},
      {"ListFiles", {{"Dir", T, In}, {"Attr", I32, In}, {"IncludesTimeStamp", B, In}, {"ReturnParameter", J, Res}}},
      {"ListFilesEx", {{"Dir", T, In}, {"Attr", I32, In}, {"FilterList", J, In}, {"ReturnParameter", J, Res}}},
      {"RemoveFile", {{"Path", T, In}, {"ReturnParameter", B, Res}}},
      {"RemoveFileEx", {{"Path", T, In}, {"ListenerCallback", C, In}, {"ReturnParameter", B, Res}}},
      {"RemoveFiles", {{"Dir", T, In}, {"IncludeSubDir", B, In}, {"FilterList", J, In}, {"ReturnParameter", B, Res}}},
      {"RemoveFilesEx", {{"Dir", T, In}, {"IncludeSubDir", B, In}, {"FilterList", J, In},
                         {"ListenerCallback", C, In}, {"ReturnParameter", B, Res}}},
      {"CleanDir", {{"Dir", T, In}, {"Stream", S, In}, {"ReturnParameter", B, Res}}},
      {"CleanDirEx", {{"Dir", T, In}, {"Stream", S, In}, {"ListenerCallback", C, In}, {"ReturnParameter", B, Res}}},
      {"FileExists", {{"Path", T, InOut}, {"TSDate", I32, Out}, {"TSTime", I32, Out}, {"Size", I64, Out},
                      {"Attr", I32, Out}, {"NeedTranslation", B, Out}, {"ReturnParameter", B, Res}}},
      {"FileExistsEx", {{"Dir", T, In}, {"Name", T, In}, {"TSDate", I32, Out}, {"TSTime", I32, Out},
                        {"Size", I64, Out}, {"Flags", I32, In}, {"ReturnParameter", B, Res}}},
      {"GetSymLinkInfo", {{"Path", T, In}, {"ReturnParameter", J, Res}}},
      {"GetSymLinkTargetPath", {{"Path", T, In}, {"TargetPath", T, Out}, {"ReturnParameter", B, Res}}},
      {"CreateSymLink", {{"Path", T, In}, {"LinkPath", T, In}, {"ReturnParameter", B, Res}}},
      {"VerifyPlatform", {{"APlatform", T, In}, {"ServerPlatform", T, Out}, {"ServerMajorVersion", I32, Out},
                          {"ServerMinorVersion", I32, Out}, {"ScratchDir", T, Out}, {"ReturnParameter", B, Res}}},
      {"DirExists", {{"Directory", T, In}, {"ReturnParameter", B, Res}}},
      {"ExpandPath", {{"Path", T, In}, {"NewPath", T, Out}, {"ReturnParameter", B, Res}}},
      {"ExpandAllPaths", {{"Paths", T, In}, {"NewPaths", T, Out}, {"ReturnParameter", B, Res}}},
      {"Run", {{"Dir", T, In}, {"Name", T, In}, {"Params", T, In}, {"WorkDir", T, In}, {"EnvList", J, In},
               {"Launcher", T, In}, {"UserName", T, In}, {"Pid", I32, Out}, {"CommandFile", T, Out},
               {"ListenerCallback", C, In}, {"ReturnParameter", B, Res}}},
      {"Debug", {{"UserName", T, In}, {"Proc32", B, In}, {"SocketId", I32, In}, {"ClientId", I32, In},
                 {"Port", I32, Out}, {"Id", I32, Out}, {"ReturnParameter", B, Res}}},
      {"GetDebugWithPort", {{"ReturnParameter", B, Res}}},
      {"GetEnv", {{"Name", T, In}, {"ReturnParameter", T, Res}}},
      {"GetEnvEx", {{"ReturnParameter", J, Res}}},
      {"SetEnvEx", {{"Name", T, In}, {"Value", T, In}, {"ReturnParameter", B, Res}}},
      {"SetName", {{"Name", T, In}}},
      {"SetSDKPath", {{"SDKPath", T, In}, {"ReturnParameter", B, Res}}},
      {"SetAddress", {{"Address", T, In}, {"AuthenticationCallback", C, In}}},
      {"SetSupportSymLink", {{"SupportSymLink", B, In}}},
      {"GetLastError", {{"ErrorCode", I32, Out}, {"ReturnParameter", T, Res}}},
      {"ClearResources", {{"ReturnParameter", B, Res}}},
      {"GetXcodeSDKs", {{"ReturnParameter", J, Res}}},
      {"GetDevices", {{"Device", B, In}, {"ReturnParameter", J, Res}}},
      {"GetProvisionProfiles", {{"DeviceId", T, In}, {"Kind", I32, In}, {"ReturnParameter", J, Res}}},
      {"CodeSignApplication", {{"Path", T, In}, {"Identity", T, In}, {"Entitlement", T, In},
                               {"ReturnParameter", B, Res}}},
      {"CreateDebugSymbolBundle", {{"Path", T, In}, {"DebugSymbolPath", T, In}, {"ReturnParameter", B, Res}}},
      {"CreateIPhoneArchiveFile", {{"Path", T, In}, {"ArchivePath", T, In}, {"Identity", T, In},
                                   {"ProfilePath", T, In}, {"Kind", I32, In}, {"ReturnParameter", B, Res}}},
      {"CreateProductArchiveFile", {{"Path", T, In}, {"InstallPath", T, In}, {"ArchivePath", T, In},
                                    {"Identity", T, In}, {"ReturnParameter", B, Res}}},
      {"InstallIPhoneArchiveFile", {{"Path", T, In}, {"DeviceId", T, In}, {"ReturnParameter", B, Res}}},
      {"GetDeveloperID", {{"ProfilePathOrCertificate", T, In}, {"IsCertificate", B, In}, {"DeveloperID", T, Out},
                          {"ReturnParameter", B, Res}}},
      {"CreateUniversalFile", {{"SourcePath1", T, In}, {"SourcePath2", T, In}, {"UniversalPath", T, In},
                               {"KeepSource", B, In}, {"ReturnParameter", B, Res}}},
      {"GDBStart", {{"LauncherPath", T, In}, {"PrepCommandId", I32, In}, {"LLDBKernel", B, In}, {"Id", I32, Out},
                    {"EntryPoint", I64, Out}, {"Capabilities", I64, Out}, {"ReturnParameter", B, Res}}},
      {"GDBStop", {{"Id", I32, In}, {"ReturnParameter", B, Res}}},
      {"GDBInterrupt", {{"Id", I32, In}, {"Pid", I32, In}, {"ReturnParameter", B, Res}}},
      {"GDBLog", {{"Id", I32, In}, {"Value", T, In}, {"IncludeCRLF", B, In}, {"ReturnParameter", B, Res}}},
      {"GDBTerminate", {{"Id", I32, In}, {"Pid", I32, In}, {"ReturnParameter", B, Res}}},
      {"GDBSendRequest", {{"Id", I32, In}, {"Request", T, In}, {"ReturnParameter", B, Res}}},
      {"GDBGetReply", {{"Id", I32, In}, {"Reply", T, Out}, {"ReturnParameter", B, Res}}},
      {"GDBGetLastError", {{"Id", I32, In}, {"ReadError", B, In}, {"ErrorCode", I32, Out},
                           {"ReturnParameter", T, Res}}},
      {"GetIOSLauncher", {{"DeviceFamily", T, In}, {"Debug", B, In}, {"ReturnParameter", T, Res}}},
  };
}

}  // namespace

// Copying into a std::string makes == compare characters rather than pointers. ClearResources is
// the one method sent under the SLAdmin prefix; every other name gets TServerMethods. For example,
// "GetFile" becomes "TServerMethods.GetFile", while "ClearResources" becomes
// "SLAdmin.ClearResources".
std::string Method::Text() const {
  std::string n = name;
  return n == "ClearResources" ? "SLAdmin.ClearResources" : "TServerMethods." + n;
}

// A function-local static is built on the first call, and C++11 makes that initialization
// thread-safe. Later calls return the same vector without rebuilding it.
const std::vector<Method>& Methods() {
  static const std::vector<Method> methods = Build();
  return methods;
}

// vector::at throws std::out_of_range for an id at or past the table's size, rather than reading
// past the end.
const Method& MethodOf(MethodId id) { return Methods().at(id); }

// This is a linear scan that returns the first entry whose plain name matches exactly. A wire form
// such as "TServerMethods.GetFile" or "SLAdmin.ClearResources" is not matched and yields null.
const Method* FindMethod(const std::string& name) {
  for (const Method& m : Methods()) {
    if (name == m.name) return &m;
  }
  // Null means no entry has this name; callers must check for it before dereferencing.
  return nullptr;
}

}  // namespace catalogue
