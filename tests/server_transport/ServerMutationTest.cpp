// The server's session reading valid client byte streams cut at every length
// and with every byte flipped: each run ends (cleanly or with an error), never
// crashes, hangs or reads out of bounds.
#include <gtest/gtest.h>

#include "server/MethodTable.h"
#include "server/ServerTransport.h"
#include "tests/transport/ScriptChannel.h"

namespace {

// Builds the string from the array's size, not from its first null, so embedded zero bytes stay:
// Lit("a\0b") has three characters, where std::string("a\0b") would have one.
template <size_t N>
std::string Lit(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// Registers the three methods that the session script prepares by name: Len takes a stream and a
// text, Cb calls back into the client, and Down answers with a stream.
void Register(MethodTable& t) {
  t.Register("Len", {{"S", ParamKind::Stream, Dir::In}, {"T", ParamKind::Text, Dir::In}, {"", ParamKind::Int64, Dir::Result}},
             [](MethodCall& c) {
               char buf[1000];
               int64_t total = static_cast<int64_t>(c.Text(1).size());
               // Reads until Read returns zero or less and adds up each count, so a text of 2
               // characters and a stream of 5 bytes give 7.
               for (int64_t n; (n = c.InStream(0).Read(buf, sizeof buf)) > 0;) total += n;
               c.SetInt64(2, total);
             });
  t.Register("Cb", {{"C", ParamKind::Callback, Dir::In}, {"J", ParamKind::Json, Dir::In}, {"", ParamKind::Json, Dir::Result}},
             [](MethodCall& c) { c.SetJson(2, {c.Callback(0, c.Json(1)), c.Callback(0, 1)}); });
  t.Register("Down", {{"", ParamKind::Stream, Dir::Result}},
             [](MethodCall& c) { c.SetStream(0, std::make_unique<TMemoryStream>(std::string(70000, 'd'))); });
}

const std::string kSession =
    std::string(5, '\x05') + "{\"method\":\"connect\",\"params\":[{\"a\":\"b\",\"c\":\"\"}]}" +
    "{\"method\":\"prepare\",\"params\":[-1,false,\"T\",\"Len\"]}" +
    "{\"method\":\"execute\",\"params\":[{\"handle\":[1]},{\"data\":[11," + Lit("\x50\0\x02" "ab" "\x10\0\x02" "cd\xC0") +
    "]}]}" + "{\"data\":[3        ,efg]}" + "{\"data\":[-1,h]}" +
    "{\"method\":\"prepare\",\"params\":[-1,false,\"T\",\"Cb\"]}" +
    "{\"method\":\"execute\",\"params\":[{\"handle\":[2]},{\"data\":[10," + Lit("\x02\x40\0\0\0\x03[1]\xC0") + "]}]}" +
    "{\"data\":[3,[1]]}" + "{\"error\":{\"name\":\"E\",\"code\":1,\"message\":\"no\"}" +
    "{\"method\":\"prepare\",\"params\":[-1,false,\"T\",\"Down\"]}" +
    "{\"method\":\"execute\",\"params\":[{\"handle\":[3]},{\"data\":[1," + Lit("\xC0") + "]}]}" +
    "{\"method\":\"more_blob\",\"params\":[3,1,0,0,true,0]}" + "{\"method\":\"command_close\",\"params\":[3]}" +
    "{\"method\":\"disconnect\",\"params\":[1]}";

// Returns what Run returned; when written is given, it receives the bytes the server wrote, a
// newline and the error text, to show in failure messages.
bool RunSession(const MethodTable& table, const std::string& bytes, std::string* written = nullptr) {
  ScriptChannel channel(bytes, 17);
  ServerOptions options;
  // 4096 is well below the 70000 bytes that Down returns.
  options.bufferSize = 4096;
  ServerSession session(channel, table, options);
  std::string error;
  bool ok = session.Run(&error);
  if (written) *written = channel.written + "\n" + error;
  return ok;
}

TEST(ServerMutation, ValidSessionRunsToTheEnd) {
  MethodTable table;
  Register(table);
  std::string written;
  EXPECT_TRUE(RunSession(table, kSession, &written)) << written;
  EXPECT_NE(written.find(Lit("{\"result\":[{\"data\":[4,\xC0\xC0\x61\x08]}]}")), std::string::npos);  // 8 bytes
  EXPECT_NE(written.find("{\"callback\":[9,[0,1,[1]]]}"), std::string::npos);
  EXPECT_NE(written.find("{\"error\":{\"name\":\"TRMXError\",\"code\":1,\"message\":\"no\"}"), std::string::npos);
  EXPECT_NE(written.find("{\"result\":[{\"data\":[4062     ,"), std::string::npos);
}

TEST(ServerMutation, TruncatedAndFlippedClientsEndCleanly) {
  MethodTable table;
  Register(table);
  // Return values are ignored, so any outcome counts as long as each run returns; every prefix
  // from empty to one byte short is tried.
  for (size_t cut = 0; cut < kSession.size(); ++cut) RunSession(table, kSession.substr(0, cut));
  for (size_t i = 0; i < kSession.size(); ++i) {
    std::string flipped = kSession;
    // Each position is tried twice: once with all its bits inverted and once with only the lowest
    // bit changed.
    flipped[i] = static_cast<char>(~flipped[i]);
    RunSession(table, flipped);
    flipped[i] = static_cast<char>(kSession[i] ^ 0x01);
    RunSession(table, flipped);
  }
}

// Requests that arrive together are answered together: the answers wait in
// the buffer until the session has to read again, then leave in one write
// (here: the greeting's answer, then everything else).
TEST(ServerMutation, AnswersToRequestsReadTogetherLeaveTogether) {
  MethodTable table;
  table.Register("One", {{"", ParamKind::Int64, Dir::Result}}, [](MethodCall& c) { c.SetInt64(0, 1); });
  std::string script = std::string(5, '\x05') + "{\"method\":\"connect\",\"params\":[{}]}" +
                       "{\"method\":\"prepare\",\"params\":[-1,false,\"T\",\"One\"]}";
  constexpr int kCalls = 10;
  for (int i = 0; i < kCalls; ++i) script += "{\"method\":\"execute\",\"params\":[{\"handle\":[1]},{\"data\":[1," + Lit("\xC0") + "]}]}";
  script += "{\"method\":\"disconnect\",\"params\":[1]}";
  ScriptChannel channel(script);
  const ServerOptions options;  // the session keeps a reference
  ServerSession session(channel, table, options);
  std::string error;
  ASSERT_TRUE(session.Run(&error)) << error;
  size_t answers = 0;
  for (size_t at = channel.written.find("{\"result\""); at != std::string::npos;
       at = channel.written.find("{\"result\"", at + 1))
    ++answers;
  EXPECT_EQ(answers, 2u + kCalls);  // connect, prepare, the executions
  // Two writes show that the results to requests read together did not go out one by one.
  EXPECT_EQ(channel.writes, 2);
}

}  // namespace
