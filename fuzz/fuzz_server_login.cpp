// The server's session with a password and the authentication gate on, as a
// client would feed it: a connect message with or without the right password,
// SetName, a challenge through the client's callback, and a method that the
// gate keeps closed until the challenge was answered.
#include <cstdint>
#include <memory>

#include "FuzzChannel.h"
#include "server/LoginThrottle.h"
#include "server/MethodTable.h"
#include "server/ServerTransport.h"
#include "server/SessionState.h"

namespace {
const MethodTable& Table() {
  static MethodTable* table = [] {
    auto* t = new MethodTable;
    srv::InstallSessionState(*t, std::make_shared<srv::TServerSettings>());
    srv::InstallAuthenticationGate(*t);
    t->Register("T.SetName", {{"Name", ParamKind::Text, Dir::In}},
                [](MethodCall& c) { srv::SessionOf(c).ClientName = c.Text(0); });
    t->Register("T.SetAddress", {{"Address", ParamKind::Text, Dir::In}, {"C", ParamKind::Callback, Dir::In}},
                [](MethodCall& c) {
                  srv::TSessionState& state = srv::SessionOf(c);
                  state.Authenticated = false;
                  nlohmann::json answer = c.Callback(1, "challenge-" + state.ClientName);
                  state.Authenticated = answer == "ok";
                });
    t->Register("T.Len", {{"S", ParamKind::Stream, Dir::In}, {"", ParamKind::Int64, Dir::Result}},
                [](MethodCall& c) {
                  char buf[1000];
                  int64_t total = 0;
                  for (int64_t n; (n = c.InStream(0).Read(buf, sizeof buf)) > 0;) total += n;
                  c.SetInt64(1, total);
                });
    return t;
  }();
  return *table;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto throttle = std::make_shared<LoginThrottle>(1 << 30);  // counts, never makes the fuzzer wait
  FuzzChannel channel(data, size);
  ServerOptions options;
  options.bufferSize = 4096;
  options.readBufferSize = 4096;
  options.maxRowSize = 1 << 20;
  options.maxConnectBytes = 4096;
  options.checkPassword = [](const std::string& sent) { return sent == "secret"; };
  options.loginThrottle = throttle;
  ServerSession session(channel, Table(), options, "127.0.0.1:1");
  std::string error;
  session.Run(&error);
  return 0;
}
