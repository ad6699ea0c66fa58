/*
 * Answers server challenges, non-string ones read as empty: the first with the name alone, later
 * ones adding the address.
 */
#include "client/RAAuthCallback.h"

#include "credentials/RACredentials.h"

nlohmann::json TAuthenticationCallBack::Execute(const nlohmann::json& Args) {
  const std::string challenge = Args.is_string() ? Args.get<std::string>() : std::string();
  if (FFirstCall) {
    FFirstCall = false;
    return FirstAuthAnswer(challenge, FName);
  }
  return LaterAuthAnswer(challenge, FName, FAddress);
}
