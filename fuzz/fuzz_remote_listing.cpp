// The client's listing parser on any answer a server may send: the bytes
// are parsed as wire JSON, then read as a listing with and without time
// stamps. Every accepted entry must be safe to use as a local name, and
// every refusal must come with a text.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "client/RAListing.h"
#include "client/RAPaths.h"
#include "transport/WireJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json answer = wire::ParseJson(std::string(reinterpret_cast<const char*>(data), size));
  if (answer.is_discarded()) return 0;
  for (bool withTimeStamps : {true, false}) {
    ra::TRemoteListing listing;
    std::string error;
    if (!ra::ParseRemoteListing(answer, withTimeStamps, &listing, &error)) {
      if (error.empty()) __builtin_trap();
      continue;
    }
    for (const ra::TRemoteEntry& entry : listing.Entries) {
      std::string why;
      if (ra::CheckRemoteName(entry.Name, &why) != entry.Refused.empty()) __builtin_trap();
      if (entry.Size < -1) __builtin_trap();
    }
  }
  return 0;
}
