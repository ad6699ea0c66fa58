/*
 * Implements tdserver's connection and environment methods and the registration that ties handlers
 * to the catalogue. Each method reads and writes the per-connection TSessionState returned by
 * SessionOf: the client's name and address, authentication, platform, SDK path, variables and last
 * error. Client paths are checked against the scratch root with Read access, after "~" and
 * variable references are expanded where asked. RegisterCatalogueMethod converts a catalogue
 * entry's parameters into the table's own types and registers the handler under the entry's
 * command text, so both ends use the same positions.
 */
#include "server/ConnectionMethods.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>

#include "common/Errors.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/HostInfo.h"
#include "platform/Tcp.h"
#include "credentials/RACredentials.h"
#include "proxy/ServerCatalogue.h"
#include "server/ServerPaths.h"
#include "server/SessionState.h"

namespace srv {

namespace {

ParamKind KindOf(catalogue::Kind kind) {
  switch (kind) {
    case catalogue::Kind::Text: return ParamKind::Text;
    case catalogue::Kind::Int32: return ParamKind::Int32;
    case catalogue::Kind::Int64: return ParamKind::Int64;
    case catalogue::Kind::Boolean: return ParamKind::Boolean;
    case catalogue::Kind::Stream: return ParamKind::Stream;
    case catalogue::Kind::Json: return ParamKind::Json;
    case catalogue::Kind::Callback: return ParamKind::Callback;
  }
  // Reached only for a value outside the listed enumerators. Such a value is treated as Text.
  return ParamKind::Text;
}

// A fresh challenge: 32 random hexadecimal digits.
std::string NewChallenge() {
  // Each thread seeds its own generator once, so concurrent sessions never share generator state.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  // The low four bits of each draw choose one of the sixteen digits.
  for (int i = 0; i < 32; ++i) text += digits[generator() & 15];
  return text;
}

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  // For example, {"a","b"} gives "a,b", and an empty list gives "".
  for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
  return text;
}

// A client path as a path of this machine (reading).
bool LocalPath(const TSessionState& state, const std::string& remote, std::string* local, std::string* error) {
  // Read access only: these paths are looked up, never written.
  TScratchRoot root(state.Settings().ScratchDir);
  TResolvedPath resolved;
  if (!root.Resolve(remote, TAccess::Read, &resolved, error)) return false;
  *local = resolved.Local;
  return true;
}

std::string EnvValue(const TSessionState& state, const std::string& name) {
  auto it = state.Env.find(name);
  // A variable set on this connection takes precedence over the process environment.
  return it != state.Env.end() ? it->second : platform::GetEnv(name);
}

// "~" at the start and $NAME / ${NAME} references; undefined names stay.
std::string ExpandReferences(const TSessionState& state, const std::string& path) {
  std::string in = path;
  // Only a "~" on its own or followed by a separator is replaced. "~user" is left unchanged.
  if (in == "~" || in.rfind("~/", 0) == 0 || in.rfind("~\\", 0) == 0) in = EnvValue(state, "HOME") + in.substr(1);
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // A '$' that is the last character is copied as it is.
    if (in[i] != '$' || i + 1 >= in.size()) {
      out += in[i];
      continue;
    }
    size_t start = i + 1, end = start;
    bool braced = in[start] == '{';
    if (braced) {
      end = in.find('}', start);
      // An unclosed "${" and everything after it is copied unchanged.
      if (end == std::string::npos) {
        out += in.substr(i);
        break;
      }
      std::string name = in.substr(start + 1, end - start - 1);
      // A process variable that is set but empty counts as undefined, so its reference stays in
      // the text. For example, with V unset, "${V}/x" stays "${V}/x".
      bool defined = state.Env.count(name) || !platform::GetEnv(name).empty();
      out += defined ? EnvValue(state, name) : in.substr(i, end - i + 1);
      i = end;
      continue;
    }
    while (end < in.size() && (std::isalnum(static_cast<unsigned char>(in[end])) || in[end] == '_')) ++end;
    // A '$' not followed by a letter, digit or '_' stays, and the next character is handled on the
    // next pass.
    if (end == start) {
      out += '$';
      continue;
    }
    std::string name = in.substr(start, end - start);
    bool defined = state.Env.count(name) || !platform::GetEnv(name).empty();
    out += defined ? EnvValue(state, name) : in.substr(i, end - i);
    // The index is set one short of the name's end because the loop's ++i moves past it.
    i = end - 1;
  }
  return out;
}

// --- The methods ---------------------------------------------------------

void SetName(MethodCall& call) {
  TSessionState& state = SessionOf(call);
  state.ClientName = call.Text(0);
  // When the settings say so, the connection is dropped right after the name is stored.
  if (state.Settings().DropOnSetName) throw platform::EConnectionClosed();
}

// Two challenges through the client's callback: the first answer proves the
// name, the second the name and the address.
void SetAddress(MethodCall& call) {
  TSessionState& state = SessionOf(call);
  state.ClientAddress = call.Text(0);
  // Authentication is cleared first, so a failed or interrupted attempt leaves the session
  // unauthenticated.
  state.Authenticated = false;
  const std::string refused = "Authentication failed: the client did not answer the challenge";
  if (call.IsNull(1)) throw TypedError("EAuthenticationError", refused);
  std::string first = NewChallenge();
  nlohmann::json answer = call.Callback(1, nlohmann::json(first));
  // The expected answers are built from ClientName, so the name set by SetName must already be in
  // place.
  if (!answer.is_string() || answer.get<std::string>() != FirstAuthAnswer(first, state.ClientName))
    throw TypedError("EAuthenticationError", refused);
  std::string second = NewChallenge();
  answer = call.Callback(1, nlohmann::json(second));
  if (!answer.is_string() ||
      answer.get<std::string>() != LaterAuthAnswer(second, state.ClientName, state.ClientAddress))
    throw TypedError("EAuthenticationError", refused);
  state.Authenticated = true;
}

void VerifyPlatform(MethodCall& call) {
  TSessionState& state = SessionOf(call);
  const TServerSettings& settings = state.Settings();
  std::string asked = call.Text(0);
  // The requested platform is stored even when it is not served.
  state.Platform = asked;
  bool served = std::find(settings.Platforms.begin(), settings.Platforms.end(), asked) != settings.Platforms.end();
  // When no platforms are configured, the host's platform name is reported instead of an empty
  // list.
  std::string served_list = settings.Platforms.empty() ? platform::HostPlatformName() : Join(settings.Platforms);
  call.SetText(1, served ? asked : served_list);
  call.SetInt32(2, settings.MajorVersion);
  call.SetInt32(3, settings.MinorVersion);
  call.SetText(4, settings.ScratchDir);
  call.SetBool(5, served);
  // All outputs are written first; the failure then records the last error while the result stays
  // false.
  if (!served) state.Fail(kErrPlatform, "Platform " + asked + " is not served here (" + served_list + ")");
}

void GetLastError(MethodCall& call) {
  TSessionState& state = SessionOf(call);
  call.SetInt32(0, state.LastErrNo);
  call.SetText(1, state.LastError);
}

void SetSDKPath(MethodCall& call) {
  TSessionState& state = SessionOf(call);
  std::string path = call.Text(0);
  if (path.empty()) {
    // An empty path clears the SDK path and succeeds.
    state.SDKPath.clear();
    call.SetBool(1, true);
    return;
  }
  std::string local, error;
  if (!LocalPath(state, path, &local, &error) || !platform::DirExists(local)) {
    call.SetBool(1, state.Fail(kErrDirectory, "Directory does not exist: " + path));
    return;
  }
  // The client's path is stored, not the local path it resolves to.
  state.SDKPath = path;
  call.SetBool(1, true);
}

void SetSupportSymLink(MethodCall& call) { SessionOf(call).SupportSymLink = call.Bool(0); }

// This server runs no debugger.
void GetDebugWithPort(MethodCall& call) { call.SetBool(0, false); }

void DirExists(MethodCall& call) {
  TSessionState& state = SessionOf(call);
  std::string dir = call.Text(0);
  std::string local, error;
  // An empty name fails without being resolved. Any failure, whether a path refused by the root or
  // a missing directory, reports the same message.
  bool exists = !dir.empty() && LocalPath(state, dir, &local, &error) && platform::DirExists(local);
  if (!exists) state.Fail(kErrDirectory, "Directory does not exist: " + dir);
  call.SetBool(1, exists);
}

void GetEnv(MethodCall& call) { call.SetText(1, EnvValue(SessionOf(call), call.Text(0))); }

// name, value, name, value...; the connection's own variables come last, so
// they replace the process's.
void GetEnvEx(MethodCall& call) {
  TSessionState& state = SessionOf(call);
  // A flat array in name, value order, for example ["HOME","/h","A","1"]. Process variables that
  // the connection overrides are skipped, so each name appears once.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, value] : platform::EnvironmentVariables()) {
    if (state.Env.count(name)) continue;
    list.push_back(name);
    list.push_back(value);
  }
  for (const auto& [name, value] : state.Env) {
    list.push_back(name);
    list.push_back(value);
  }
  call.SetJson(0, list);
}

void SetEnvEx(MethodCall& call) {
  TSessionState& state = SessionOf(call);
  std::string name = call.Text(0);
  // Empty names and names containing '=' or NUL are refused. Any value is accepted.
  if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) {
    call.SetBool(2, state.Fail(kErrInvalid, "Invalid environment variable name: \"" + name + "\""));
    return;
  }
  state.Env[name] = call.Text(1);
  call.SetBool(2, true);
}

// ~ and variable references expanded, then the path of this machine it names.
void ExpandPath(MethodCall& call) {
  TSessionState& state = SessionOf(call);
  std::string path = call.Text(0);
  std::string local, error;
  // On failure the output is empty and the root's reason, if any, is added to the message.
  if (path.empty() || !LocalPath(state, ExpandReferences(state, path), &local, &error)) {
    call.SetText(1, "");
    call.SetBool(2, state.Fail(kErrInvalid, "Cannot expand path \"" + path + "\"" + (error.empty() ? "" : ": " + error)));
    return;
  }
  call.SetText(1, local);
  call.SetBool(2, true);
}

}  // namespace

// Expands and resolves a path the same way ExpandPath does, but for callers in other files; it
// touches no call and sets no last error.
bool ExpandRemotePath(TSessionState& state, const std::string& path, std::string* local, std::string* error) {
  return !path.empty() && LocalPath(state, ExpandReferences(state, path), local, error);
}

void RegisterCatalogueMethod(MethodTable& table, const std::string& name, MethodHandler handler) {
  const catalogue::Method* method = catalogue::FindMethod(name);
  // An unknown name throws at registration time, so a mismatch with the catalogue shows up when
  // the table is built, not when a method is called.
  if (!method) throw std::invalid_argument("no server method " + name);
  std::vector<MethodParam> params;
  for (const catalogue::Param& p : method->params)
    params.push_back({p.name, KindOf(p.kind), static_cast<Dir>(static_cast<int32_t>(p.dir))});
  table.Register(method->Text(), std::move(params), std::move(handler));
}

void RegisterConnectionMethods(MethodTable& table) {
  RegisterCatalogueMethod(table, "SetName", SetName);
  RegisterCatalogueMethod(table, "SetAddress", SetAddress);
  RegisterCatalogueMethod(table, "VerifyPlatform", VerifyPlatform);
  RegisterCatalogueMethod(table, "GetLastError", GetLastError);
  RegisterCatalogueMethod(table, "SetSDKPath", SetSDKPath);
  RegisterCatalogueMethod(table, "SetSupportSymLink", SetSupportSymLink);
  RegisterCatalogueMethod(table, "GetDebugWithPort", GetDebugWithPort);
  RegisterCatalogueMethod(table, "DirExists", DirExists);
  RegisterCatalogueMethod(table, "GetEnv", GetEnv);
  RegisterCatalogueMethod(table, "GetEnvEx", GetEnvEx);
  RegisterCatalogueMethod(table, "SetEnvEx", SetEnvEx);
  RegisterCatalogueMethod(table, "ExpandPath", ExpandPath);
}

}  // namespace srv
