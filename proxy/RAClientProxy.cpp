// Placeholder bodies until the proxy is bound to the transport: every remote
// method fails as a call on a closed connection would. The local-only methods
// already behave as the remote proxy must.
#include "proxy/RAClientProxy.h"

#include "common/Errors.h"

namespace {
[[noreturn]] void NotBound() { throw TypedError("TRMXError", "Operation failed.  Connection was closed"); }
}  // namespace

struct TServerMethodsClient::Slots {};

TServerMethodsClient::TServerMethodsClient(RemoteConnection* connection, bool instanceOwner)
    : connection_(connection), instanceOwner_(instanceOwner) {
  if (!connection) throw TypedError("Exception", "Connection cannot be nil.  Make sure the connection has been opened.");
}
TServerMethodsClient::TServerMethodsClient() = default;
TServerMethodsClient::~TServerMethodsClient() = default;

using str = std::string;
using json = nlohmann::json;

bool TServerMethodsClient::PutFile(const str&, const str&, int32_t, int32_t, int64_t, TStream*, int32_t) { NotBound(); }
bool TServerMethodsClient::PutFileEx(const str&, const str&, int32_t, int32_t, int64_t, TStream*, int32_t, RemoteCallbackRef) { NotBound(); }
bool TServerMethodsClient::PutRemoteFile(const str&, const str&, int32_t, int32_t, int64_t, const str&) { NotBound(); }
bool TServerMethodsClient::PutRemoteFileEx(const str&, const str&, int32_t, int32_t, int64_t, const str&, RemoteCallbackRef) { NotBound(); }
std::unique_ptr<TStream> TServerMethodsClient::GetFile(const str&, int32_t, int32_t, int64_t&, bool) { NotBound(); }
json TServerMethodsClient::ListFiles(const str&, int32_t, bool) { NotBound(); }
json TServerMethodsClient::ListFilesEx(const str&, int32_t, const json&) { NotBound(); }
bool TServerMethodsClient::RemoveFile(const str&) { NotBound(); }
bool TServerMethodsClient::RemoveFileEx(const str&, RemoteCallbackRef) { NotBound(); }
bool TServerMethodsClient::RemoveFiles(const str&, bool, const json&) { NotBound(); }
bool TServerMethodsClient::RemoveFilesEx(const str&, bool, const json&, RemoteCallbackRef) { NotBound(); }
bool TServerMethodsClient::CleanDir(const str&, TStream*) { NotBound(); }
bool TServerMethodsClient::CleanDirEx(const str&, TStream*, RemoteCallbackRef) { NotBound(); }
bool TServerMethodsClient::FileExists(str&, int32_t&, int32_t&, int64_t&, int32_t&, bool&) { NotBound(); }
bool TServerMethodsClient::FileExistsEx(const str&, const str&, int32_t&, int32_t&, int64_t&, int32_t) { NotBound(); }
json TServerMethodsClient::GetSymLinkInfo(const str&) { NotBound(); }
bool TServerMethodsClient::GetSymLinkTargetPath(const str&, str&) { NotBound(); }
bool TServerMethodsClient::CreateSymLink(const str&, const str&) { NotBound(); }
bool TServerMethodsClient::VerifyPlatform(const str&, str&, int32_t&, int32_t&, str&) { NotBound(); }
bool TServerMethodsClient::DirExists(const str&) { NotBound(); }
bool TServerMethodsClient::ExpandPath(const str&, str&) { NotBound(); }
bool TServerMethodsClient::ExpandAllPaths(const str&, str&) { NotBound(); }
bool TServerMethodsClient::Run(const str&, const str&, const str&, const str&, const json&, const str&, const str&, int32_t&, str&, RemoteCallbackRef) { NotBound(); }
bool TServerMethodsClient::Debug(const str&, bool, int32_t, int32_t, int32_t&, int32_t&) { NotBound(); }
bool TServerMethodsClient::GetDebugWithPort() { NotBound(); }
str TServerMethodsClient::GetEnv(const str&) { NotBound(); }
json TServerMethodsClient::GetEnvEx() { NotBound(); }
bool TServerMethodsClient::SetEnvEx(const str&, const str&) { NotBound(); }
void TServerMethodsClient::SetName(const str&) { NotBound(); }
bool TServerMethodsClient::SetSDKPath(const str&) { NotBound(); }
void TServerMethodsClient::SetAddress(const str&, RemoteCallbackRef) { NotBound(); }
void TServerMethodsClient::SetSupportSymLink(bool) { NotBound(); }
str TServerMethodsClient::GetLastError(int32_t&) { NotBound(); }
bool TServerMethodsClient::ClearResources() { NotBound(); }
json TServerMethodsClient::GetXcodeSDKs() { NotBound(); }
json TServerMethodsClient::GetDevices(const str&, const str&, bool) { NotBound(); }
json TServerMethodsClient::GetProvisionProfiles(const str&, int32_t) { NotBound(); }
bool TServerMethodsClient::CodeSignApplication(const str&, const str&, const str&) { NotBound(); }
bool TServerMethodsClient::CreateDebugSymbolBundle(const str&, const str&) { NotBound(); }
bool TServerMethodsClient::CreateIPhoneArchiveFile(const str&, const str&, const str&, const str&, int32_t) { NotBound(); }
bool TServerMethodsClient::CreateProductArchiveFile(const str&, const str&, const str&, const str&) { NotBound(); }
bool TServerMethodsClient::InstallIPhoneArchiveFile(const str&, const str&) { NotBound(); }
bool TServerMethodsClient::GetDeveloperID(const str&, bool, str&) { NotBound(); }
bool TServerMethodsClient::CreateUniversalFile(const str&, const str&, const str&, bool) { NotBound(); }
bool TServerMethodsClient::GDBStart(const str&, int32_t, bool, int32_t&, int64_t&, int64_t&) { NotBound(); }
bool TServerMethodsClient::GDBStop(int32_t) { NotBound(); }
bool TServerMethodsClient::GDBInterrupt(int32_t, int32_t) { NotBound(); }
bool TServerMethodsClient::GDBLog(int32_t, const str&, bool) { NotBound(); }
bool TServerMethodsClient::GDBTerminate(int32_t, int32_t) { NotBound(); }
bool TServerMethodsClient::GDBSendRequest(int32_t, const str&) { NotBound(); }
bool TServerMethodsClient::GDBGetReply(int32_t, str&) { NotBound(); }
str TServerMethodsClient::GDBGetLastError(int32_t, bool, int32_t&) { NotBound(); }
str TServerMethodsClient::GetIOSLauncher(const str&, bool) { NotBound(); }

bool TServerMethodsClient::CreateAndroidPackageFile(const str&, const str&, const str&, const str&, const str&, const str&, const str&, const str&, bool) { return false; }
bool TServerMethodsClient::JarSignApplication(const str&, const str&, const str&, const str&, const str&, const str&, const str&, const str&, bool) { return false; }
bool TServerMethodsClient::ZipAlignApplication(const str&, const str&, const str&, int32_t) { return false; }
bool TServerMethodsClient::StripDebug(const str&, const str&, const str&) { return false; }
bool TServerMethodsClient::GenerateKeyPair(const str&, const str&, const str&, int32_t, const str&, const str&, const str&, int32_t, const str&, const str&) { return false; }
bool TServerMethodsClient::CreateUWPPackageFile(const str&, const str&, const str&) { return false; }
bool TServerMethodsClient::SignUWPPackage(const str&, const str&, const str&, const str&, const str&) { return false; }
std::optional<std::vector<str>> TServerMethodsClient::GetAndroidTargets(const str&) { return std::nullopt; }
str TServerMethodsClient::GetAndroidLauncher(const str&, const str&, bool) { return str(); }
bool TServerMethodsClient::StartAndroidEmulator(const str&, const str&, const str&, RemoteCallbackRef ListenerCallback) {
  if (ListenerCallback) ListenerCallback->Execute(json::array({3}));
  return false;
}
