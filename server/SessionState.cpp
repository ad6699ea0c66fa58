#include "server/SessionState.h"

#include <any>

namespace srv {

using StateRef = std::shared_ptr<TSessionState>;

void InstallSessionState(MethodTable& table, std::shared_ptr<const TServerSettings> settings) {
  table.onSessionStart = [settings](SessionContext& context) {
    context.user = std::make_shared<TSessionState>(settings);
  };
}

TSessionState& SessionOf(MethodCall& call) {
  std::any& user = call.Session().user;
  if (auto* state = std::any_cast<StateRef>(&user)) return **state;
  auto state = std::make_shared<TSessionState>(std::make_shared<const TServerSettings>());
  user = state;
  return *state;
}

}  // namespace srv
