// The client's reader as a server would feed it: the connect answer, a
// preparation answer, then an execute exchange whose requests and result are
// served and read back value by value.
#include <cstdint>

#include "FuzzChannel.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"

namespace {
// Answers every server callback with the request it received, so a callback parameter always has a
// reply to send back.
class Echo : public RemoteCallback {
 public:
  nlohmann::json Execute(const nlohmann::json& a) override { return a; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    // FuzzChannel discards what the client writes, so the input bytes alone decide every answer
    // the client reads.
    auto connection = RemoteConnection::OpenOn(std::make_unique<FuzzChannel>(data, size), {});
    auto cmd = connection->CreateCommand();
    cmd->SetText("M");
    cmd->Prepare();
    TMemoryStream upload(std::string(3000, 'u'));
    // The parameter list comes from the preparation answer. Each input-side parameter gets a value
    // of its kind, and Int32 and Int64 are both set through SetInt64.
    for (size_t i = 0; i < cmd->ParameterCount(); ++i) {
      RemoteParameter& p = cmd->Parameter(i);
      if (p.Direction() == ParamDirection::Out || p.Direction() == ParamDirection::Return) continue;
      switch (p.Kind()) {
        case RemoteValueKind::Stream: p.SetStream(&upload, false); break;
        case RemoteValueKind::Callback: p.SetCallback(std::make_shared<Echo>()); break;
        case RemoteValueKind::Json: p.SetJson({1, "x"}); break;
        case RemoteValueKind::Boolean: p.SetBoolean(true); break;
        case RemoteValueKind::Int32: case RemoteValueKind::Int64: p.SetInt64(-7); break;
        default: p.SetText(std::string(2000, 't'));
      }
    }
    cmd->Execute();
    // After execution every parameter is read back whatever its direction. Streams are drained in
    // 512-byte reads, and the null check covers a take that yields no stream.
    for (size_t i = 0; i < cmd->ParameterCount(); ++i) {
      RemoteParameter& p = cmd->Parameter(i);
      if (p.Kind() == RemoteValueKind::Stream) {
        std::unique_ptr<TStream> s = p.TakeStream();
        char buf[512];
        while (s && s->Read(buf, sizeof buf) > 0) {
        }
      } else if (p.Kind() == RemoteValueKind::Json) {
        p.GetJson();
      } else {
        p.GetText();
        p.GetInt64();
        p.GetBoolean();
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
