/*
 * Builds each connection's TSessionState and the table hooks that use it: onSessionStart stores a
 * fresh state in the session context at connect, and allowCall reads its Authenticated flag before
 * every call.
 */
#include "server/SessionState.h"

#include <any>

namespace srv {

using StateRef = std::shared_ptr<TSessionState>;

TSessionState::TSessionState(std::shared_ptr<const TServerSettings> settings)
    : SharedSettings(std::move(settings)), FileRoot(SharedSettings->ScratchDir), Files(FileRoot) {
  Files.SetTranslateStubs(true);
}

void InstallSessionState(MethodTable& table, std::shared_ptr<const TServerSettings> settings) {
  table.onSessionStart = [settings](SessionContext& context) {
    context.user = std::make_shared<TSessionState>(settings);
  };
}

void InstallAuthenticationGate(MethodTable& table) {
  table.allowCall = [](SessionContext& context, const MethodEntry& entry, std::string* refusal) {
    // A pointer any_cast gives null when context.user holds no state, which counts as not
    // authenticated.
    auto* state = std::any_cast<StateRef>(&context.user);
    if (state && *state && (*state)->Authenticated) return true;
    const std::string& name = entry.name;
    auto endsWith = [&name](const std::string& tail) {
      return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Names are matched by suffix, so any method whose name ends in .SetName or .SetAddress
    // passes.
    if (endsWith(".SetName") || endsWith(".SetAddress")) return true;
    *refusal = "Authentication required: " + name + " is served once SetAddress has succeeded";
    return false;
  };
}

TSessionState& SessionOf(MethodCall& call) {
  std::any& user = call.Session().user;
  if (auto* state = std::any_cast<StateRef>(&user)) return **state;
  // With no state installed, one with default settings is made and stored, so later calls of the
  // same connection share it.
  auto state = std::make_shared<TSessionState>(std::make_shared<const TServerSettings>());
  user = state;
  return *state;
}

}  // namespace srv
