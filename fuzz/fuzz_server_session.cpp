// The server's session as a client would feed it, with methods that read an
// in-stream, call back and send a long result stream.
#include <cstdint>

#include "FuzzChannel.h"
#include "server/MethodTable.h"
#include "server/ServerTransport.h"

namespace {
// Built once on first use and kept for the whole process, so every input runs against the same
// three methods.
const MethodTable& Table() {
  static MethodTable* table = [] {
    auto* t = new MethodTable;
    t->Register("Len", {{"S", ParamKind::Stream, Dir::In}, {"T", ParamKind::Text, Dir::In}, {"", ParamKind::Int64, Dir::Result}},
                [](MethodCall& c) {
                  char buf[1000];
                  // The result is the text's length plus every byte read from the stream: text
                  // "ab" with 5 stream bytes gives 7, which is stored in parameter 2.
                  int64_t total = static_cast<int64_t>(c.Text(1).size());
                  for (int64_t n; (n = c.InStream(0).Read(buf, sizeof buf)) > 0;) total += n;
                  c.SetInt64(2, total);
                });
    t->Register("Cb", {{"C", ParamKind::Callback, Dir::In}, {"J", ParamKind::Json, Dir::In}, {"", ParamKind::Json, Dir::Result}},
                [](MethodCall& c) { c.SetJson(2, {c.Callback(0, c.Json(1)), c.Callback(0, 1)}); });
    t->Register("Down", {{"", ParamKind::Stream, Dir::Result}},
                [](MethodCall& c) { c.SetStream(0, std::make_unique<TMemoryStream>(std::string(70000, 'd'))); });
    return t;
  }();
  return *table;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzChannel channel(data, size);
  ServerOptions options;
  options.bufferSize = 4096;
  options.maxRowSize = 1 << 20;
  ServerSession session(channel, Table(), options);
  std::string error;
  session.Run(&error);
  return 0;
}
