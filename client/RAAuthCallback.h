// The callback handed to the server with SetAddress: it answers the server's
// authentication challenges with the client's name and address.
#pragma once

#include <string>

#include "transport/RemoteCallback.h"

class TAuthenticationCallBack : public RemoteCallback {
 public:
  TAuthenticationCallBack(std::string Name, std::string Address)
      : FName(std::move(Name)), FAddress(std::move(Address)) {}
  // Args is the challenge text; the answer is a JSON string.
  nlohmann::json Execute(const nlohmann::json& Args) override;

 private:
  std::string FName;
  std::string FAddress;
  bool FFirstCall = true;
};
