/*
 * Registers the file methods on the method table, one handler per catalogue name, and converts
 * each call's numbered parameters into a call on the session's TFileMethods and back. Every
 * handler first takes the session's file methods through FilesOf, reads its inputs by ordinal,
 * calls one TFileMethods method, and passes that result through Done so a failure is recorded on
 * the session before any output is written. The "Ex" names reuse the plain handler with a client
 * callback read from one extra ordinal, which moves the boolean result one place further along.
 */
#include "server/FileMethodsRegistration.h"

#include <memory>
#include <string>

#include "server/ConnectionMethods.h"
#include "server/FileMethods.h"
#include "server/SessionState.h"

namespace srv {

namespace {

// The connection's file methods, following the session's platform and SDK path.
TFileMethods& FilesOf(MethodCall& call) {
  // The platform and SDK path are copied in on every call, so a method always works with the
  // session's current values even if they changed since the last call.
  TSessionState& state = SessionOf(call);
  state.Files.SetPlatform(state.Platform);
  state.Files.SetSDKPath(state.SDKPath);
  return state.Files;
}

// The result of a method: a failure goes to the session's last error.
bool Done(MethodCall& call, TFileMethods& files, bool ok) {
  // The result is returned unchanged, so handlers can wrap the TFileMethods call directly and
  // still record its error code and text on the session.
  if (!ok) SessionOf(call).Fail(files.GetLastErrNo(), files.GetLastError());
  return ok;
}

// The client's callback at ordinal i, or none when it sent none.
TClientCallback CallbackAt(MethodCall& call, size_t i) {
  // A null argument gives an empty callback, which the file methods treat as "no client to report
  // to".
  if (call.IsNull(i)) return {};
  // The lambdas capture call by reference, so the returned callback may only be used while this
  // MethodCall is being handled.
  return TClientCallback([&call, i](const nlohmann::json& argument) { return call.Callback(i, argument); },
                         [&call, i](const nlohmann::json& argument) { call.Tell(i, argument); },
                         [&call] { call.Settle(); });
}

void FileExists(MethodCall& call) {
  TFileMethods& files = FilesOf(call);
  std::string path = call.Text(0);
  TFileStat stat;
  bool ok = Done(call, files, files.FileExists(path, &stat));
  call.SetText(0, path);
  call.SetInt32(1, stat.Time.Date);
  call.SetInt32(2, stat.Time.Time);
  // A failed lookup reports size 0; the other stat fields are written as TFileStat left them.
  call.SetInt64(3, ok ? stat.Size : 0);
  call.SetInt32(4, stat.Attr);
  call.SetBool(5, stat.NeedTranslation);
  call.SetBool(6, ok);
}

void FileExistsEx(MethodCall& call) {
  TFileMethods& files = FilesOf(call);
  TTimeStamp time;
  // Starting at -1 means a failure that never sets the size reports -1 to the client.
  int64_t size = -1;
  // Ordinal 5 is an input placed between the outputs 4 and 6.
  bool ok = Done(call, files, files.FileExistsEx(call.Text(0), call.Text(1), &time, &size, call.Int32(5)));
  call.SetInt32(2, time.Date);
  call.SetInt32(3, time.Time);
  call.SetInt64(4, size);
  call.SetBool(6, ok);
}

void PutFile(MethodCall& call, bool withCallback) {
  TFileMethods& files = FilesOf(call);
  // For PutFileEx, inputs 0 to 6 are followed by the callback at 7, which pushes the result from
  // ordinal 7 to ordinal 8.
  TClientCallback callback = withCallback ? CallbackAt(call, 7) : TClientCallback();
  bool ok = files.PutFile(call.Text(0), call.Text(1), TTimeStamp{call.Int32(2), call.Int32(3)}, call.Int64(4),
                          call.InStream(5), call.Int32(6), callback);
  call.SetBool(withCallback ? 8 : 7, Done(call, files, ok));
}

void PutRemoteFile(MethodCall& call, bool withCallback) {
  TFileMethods& files = FilesOf(call);
  TClientCallback callback = withCallback ? CallbackAt(call, 6) : TClientCallback();
  bool ok = files.PutRemoteFile(call.Text(0), call.Text(1), TTimeStamp{call.Int32(2), call.Int32(3)},
                                call.Int64(4), call.Text(5), callback);
  call.SetBool(withCallback ? 7 : 6, Done(call, files, ok));
}

void GetFile(MethodCall& call) {
  TFileMethods& files = FilesOf(call);
  // Ordinal 3 is both an input and an output: the size is read, passed to GetFile, and written
  // back after the call.
  int64_t size = call.Int64(3);
  std::unique_ptr<TStream> stream = files.GetFile(call.Text(0), size, call.Bool(4));
  // A null stream counts as failure, and ordinal 5 is then set to null rather than left unset.
  Done(call, files, stream != nullptr);
  call.SetInt64(3, size);
  if (stream)
    call.SetStream(5, std::move(stream));
  else
    call.SetNull(5);
}

// A null listing is treated as failure, so ListFiles and ListFilesEx signal errors by returning
// null json.
void SetListing(MethodCall& call, TFileMethods& files, size_t at, const nlohmann::json& listing) {
  if (Done(call, files, !listing.is_null()))
    call.SetJson(at, listing);
  else
    call.SetNull(at);
}

void ListFiles(MethodCall& call) {
  TFileMethods& files = FilesOf(call);
  SetListing(call, files, 3, files.ListFiles(call.Text(0), call.Int32(1), call.Bool(2)));
}

void ListFilesEx(MethodCall& call) {
  TFileMethods& files = FilesOf(call);
  // A null filter at ordinal 2 becomes an empty json value rather than being read as json.
  nlohmann::json filterList = call.IsNull(2) ? nlohmann::json() : call.Json(2);
  SetListing(call, files, 3, files.ListFilesEx(call.Text(0), call.Int32(1), filterList));
}

void RemoveFile(MethodCall& call, bool withCallback) {
  TFileMethods& files = FilesOf(call);
  TClientCallback callback = withCallback ? CallbackAt(call, 1) : TClientCallback();
  // Without a callback the result is at ordinal 1; RemoveFileEx reads its callback from 1 and
  // returns the result at 2.
  call.SetBool(withCallback ? 2 : 1, Done(call, files, files.RemoveFile(call.Text(0), callback)));
}

void RemoveFiles(MethodCall& call, bool withCallback) {
  TFileMethods& files = FilesOf(call);
  TClientCallback callback = withCallback ? CallbackAt(call, 3) : TClientCallback();
  nlohmann::json filterList = call.IsNull(2) ? nlohmann::json() : call.Json(2);
  bool ok = files.RemoveFiles(call.Text(0), call.Bool(1), filterList, callback);
  call.SetBool(withCallback ? 4 : 3, Done(call, files, ok));
}

void CleanDir(MethodCall& call, bool withCallback) {
  TFileMethods& files = FilesOf(call);
  TClientCallback callback = withCallback ? CallbackAt(call, 2) : TClientCallback();
  bool ok = files.CleanDir(call.Text(0), call.InStream(1), callback);
  call.SetBool(withCallback ? 3 : 2, Done(call, files, ok));
}

void GetSymLinkTargetPath(MethodCall& call) {
  TFileMethods& files = FilesOf(call);
  std::string target;
  bool ok = Done(call, files, files.GetSymLinkTargetPath(call.Text(0), &target));
  // On failure the client receives an empty target rather than whatever was partly filled in.
  call.SetText(1, ok ? target : std::string());
  call.SetBool(2, ok);
}

void CreateSymLink(MethodCall& call) {
  TFileMethods& files = FilesOf(call);
  call.SetBool(2, Done(call, files, files.CreateSymLink(call.Text(0), call.Text(1))));
}

// Result streams are released as soon as the client has read them; nothing
// is left to free.
void ClearResources(MethodCall& call) { call.SetBool(0, true); }

}  // namespace

// Each "Ex" name maps to the same function as its plain name, with withCallback set to true.
void RegisterFileMethods(MethodTable& table) {
  RegisterCatalogueMethod(table, "FileExists", FileExists);
  RegisterCatalogueMethod(table, "FileExistsEx", FileExistsEx);
  RegisterCatalogueMethod(table, "PutFile", [](MethodCall& call) { PutFile(call, false); });
  RegisterCatalogueMethod(table, "PutFileEx", [](MethodCall& call) { PutFile(call, true); });
  RegisterCatalogueMethod(table, "PutRemoteFile", [](MethodCall& call) { PutRemoteFile(call, false); });
  RegisterCatalogueMethod(table, "PutRemoteFileEx", [](MethodCall& call) { PutRemoteFile(call, true); });
  RegisterCatalogueMethod(table, "GetFile", GetFile);
  RegisterCatalogueMethod(table, "ListFiles", ListFiles);
  RegisterCatalogueMethod(table, "ListFilesEx", ListFilesEx);
  RegisterCatalogueMethod(table, "RemoveFile", [](MethodCall& call) { RemoveFile(call, false); });
  RegisterCatalogueMethod(table, "RemoveFileEx", [](MethodCall& call) { RemoveFile(call, true); });
  RegisterCatalogueMethod(table, "RemoveFiles", [](MethodCall& call) { RemoveFiles(call, false); });
  RegisterCatalogueMethod(table, "RemoveFilesEx", [](MethodCall& call) { RemoveFiles(call, true); });
  RegisterCatalogueMethod(table, "CleanDir", [](MethodCall& call) { CleanDir(call, false); });
  RegisterCatalogueMethod(table, "CleanDirEx", [](MethodCall& call) { CleanDir(call, true); });
  RegisterCatalogueMethod(table, "GetSymLinkTargetPath", GetSymLinkTargetPath);
  RegisterCatalogueMethod(table, "CreateSymLink", CreateSymLink);
  RegisterCatalogueMethod(table, "ClearResources", ClearResources);
}

}  // namespace srv
