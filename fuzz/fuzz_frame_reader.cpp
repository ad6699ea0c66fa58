// Incoming frames as a peer would send them. The first byte picks the
// filters (compression, cipher, both, or the client's whole filter exchange
// from a greeting answer); the rest is read through them to the end.
#include <cstdint>
#include <string>

#include "FuzzChannel.h"
#include "transport/Channel.h"
#include "transport/FrameChannel.h"

namespace {

const char* const kDescriptions[] = {
    R"({"ZLibCompression":{"CompressMoreThan":"0"}})",
    R"({"PC1":{"Key":"fuzz"}})",
    R"({"ZLibCompression":{},"PC1":{"Key":"fuzz"}})",
    R"({"PC1":{"Key":"fuzz"},"ZLibCompression":{}})",
};

void Drain(Channel& channel) {
  static char buffer[1 << 16];
  while (channel.Read(buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0] % 5;
  try {
    if (pick == 4) {
      ClientGreetingChannel client(std::make_unique<FuzzChannel>(data + 1, size - 1));
      Drain(client);
    } else {
      FuzzChannel wire(data + 1, size - 1);
      FilterList list;
      FilterStack stack;
      std::string error;
      if (!ParseFilterDescription(kDescriptions[pick], &list, &error) || !BuildFilterStack(list, &stack, &error)) {
        __builtin_trap();
      }
      FrameChannel frames(wire);
      frames.Start(std::move(stack));
      Drain(frames);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
