// The per-connection state of tdserver's methods: the last error (what
// GetLastError answers), what the client told about itself (SetName,
// SetAddress, VerifyPlatform, SetSDKPath, SetSupportSymLink), its own
// environment variables (SetEnvEx), the server-wide settings, and the file
// methods' object. Every method reaches it with SessionOf(call).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/FileMethods.h"
#include "server/MethodTable.h"
#include "server/ServerPaths.h"

namespace srv {

// Fixed for the server's life (from the command line).
struct TServerSettings {
  std::string ScratchDir;               // absolute, no trailing separator
  std::vector<std::string> Platforms;   // platform names served, e.g. "Linux64"
  int32_t MajorVersion = 101;
  int32_t MinorVersion = 133;
  // Test-only: the server ends the connection when SetName arrives.
  bool DropOnSetName = false;
};

struct TSessionState {
  explicit TSessionState(std::shared_ptr<const TServerSettings> settings);
  TSessionState(const TSessionState&) = delete;
  TSessionState& operator=(const TSessionState&) = delete;

  const TServerSettings& Settings() const { return *SharedSettings; }

  // Records a failure for GetLastError and returns false.
  bool Fail(int32_t code, const std::string& text) {
    LastErrNo = code;
    LastError = text;
    return false;
  }

  std::shared_ptr<const TServerSettings> SharedSettings;  // what Settings() reads

  std::string LastError;
  int32_t LastErrNo = 0;

  std::string ClientName;       // SetName
  std::string ClientAddress;    // SetAddress
  bool Authenticated = false;   // the SetAddress challenges were answered
  std::string Platform;         // VerifyPlatform's APlatform
  std::string SDKPath;          // SetSDKPath, backslashes as sent
  bool SupportSymLink = false;  // SetSupportSymLink
  // Variables set with SetEnvEx; they hide the process environment's.
  std::map<std::string, std::string> Env;

  // The file methods' scratch directory and object (FileMethodsRegistration
  // hands them the session's platform and SDK path before each call).
  TScratchRoot FileRoot;
  TFileMethods Files;
};

// Installs a fresh state for each connection of table (sets onSessionStart).
void InstallSessionState(MethodTable& table, std::shared_ptr<const TServerSettings> settings);
// Refuses every method but SetName and SetAddress until SetAddress has
// succeeded on the connection (sets allowCall).
void InstallAuthenticationGate(MethodTable& table);
// The state of the call's connection; made with default settings when the
// table did not install one.
TSessionState& SessionOf(MethodCall& call);

}  // namespace srv
