// The per-connection state of tdserver's methods: the last error (what
// GetLastError answers), what the client told about itself (SetName,
// SetAddress, VerifyPlatform, SetSDKPath, SetSupportSymLink), its own
// environment variables (SetEnvEx), and the server-wide settings. Every
// method reaches it with SessionOf(call). Other method groups may keep an
// object of their own per connection with Part<T>().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "server/MethodTable.h"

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

class TSessionState {
 public:
  explicit TSessionState(std::shared_ptr<const TServerSettings> settings)
      : FSettings(std::move(settings)) {}

  const TServerSettings& Settings() const { return *FSettings; }

  // Records a failure for GetLastError and returns false.
  bool Fail(int32_t code, const std::string& text) {
    LastErrNo = code;
    LastError = text;
    return false;
  }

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

  // The object of type T kept for this connection, made by make on first use.
  template <class T>
  T& Part(const std::function<std::unique_ptr<T>()>& make) {
    auto& slot = FParts[std::type_index(typeid(T))];
    if (!slot) slot = std::shared_ptr<void>(make().release(), [](void* p) { delete static_cast<T*>(p); });
    return *static_cast<T*>(slot.get());
  }

 private:
  std::shared_ptr<const TServerSettings> FSettings;
  std::map<std::type_index, std::shared_ptr<void>> FParts;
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
