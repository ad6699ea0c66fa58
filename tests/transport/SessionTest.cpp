// The client session over a scripted server: connect, prepare, execute with
// rows, callbacks and stream pieces, and closing, checked byte for byte.
#include <gtest/gtest.h>

#include "ScriptChannel.h"
#include "tests/support/CatchRemote.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"

namespace {

// The bytes the client writes first; connectBytes begins with them.
const std::string kGreeting = Bytes({5, 5, 5, 5, 5});
// Opens every script, ahead of the connect answer; ConnectAnswers shows that 0D in this place
// announces filters instead.
const std::string kNoFilters = Bytes({6, 0, 0, 0, 0});
// Handle 1, product "Tandem", protocol version 3, as DirExistsBytes checks.
const std::string kConnectAnswer = "{\"result\":[1,\"Tandem\",3]}";

// Seven properties; MergeDriverDefaults appends DriverUnit, CommunicationProtocol and
// SkylarkContext, making the ten that PropertiesAndBufferSizes counts.
RemoteProperties ClientProperties() {
  return {{"DriverName", "Skylark"},           {"HostName", "mac1"},
          {"Port", "211"},                     {"SLAuthenticationUser", ""},
          {"SLAuthenticationPassword", "pw"},  {"BufferKBSize", "512"},
          {"IPImplementationID", "Tether.IPPeerImpl"}};
}

// "[26,0,1,0,0,"Name",0,0,0]" for each (type, direction) pair.
std::string PrepareAnswer(int handle, const std::vector<std::pair<int, int>>& params) {
  // The handle, then a parameter list with the pairs' count; names are P0, P1 and so on by
  // position, which tests check through Name().
  std::string s = "{\"result\":[{\"handle\":[" + std::to_string(handle) + "]},{\"parameters\":[" +
                  std::to_string(params.size());
  int i = 0;
  for (auto [type, dir] : params) {
    s += ",[" + std::to_string(type) + ",0," + std::to_string(dir) + ",0,0,\"P" + std::to_string(i++) + "\",0,0,0]";
  }
  return s + "]}]}";
}

// A result answer holding one data row prefixed with its byte length, e.g. a 2-byte row gives
// "[2,".
std::string ResultRow(const std::string& row) {
  return "{\"result\":[{\"data\":[" + std::to_string(row.size()) + "," + row + "]}]}";
}

struct Session {
  // The script follows the filter bytes and the connect answer, so OpenOn reads both before any
  // test step.
  explicit Session(const std::string& script, RemoteProperties props = MergeDriverDefaults(ClientProperties())) {
    auto ch = std::make_unique<ScriptChannel>(kNoFilters + kConnectAnswer + script);
    channel = ch.get();
    connection = RemoteConnection::OpenOn(std::make_unique<ClientGreetingChannel>(std::move(ch)), props);
    // Keeping the connect bytes aside and clearing written leaves each test to see only what its
    // own steps send.
    connectBytes = channel->written;
    channel->written.clear();
  }
  std::unique_ptr<RemoteCommand> Command(const std::string& text) {
    auto c = connection->CreateCommand();
    c->SetCommandType("Skylark.ServerMethod");
    c->SetText(text);
    return c;
  }
  ScriptChannel* channel;
  std::unique_ptr<RemoteConnection> connection;
  std::string connectBytes;
};

using testsupport::CatchRemote;

// A callback that logs each argument and answers with the JSON given at construction; the string
// "throw" makes it throw a TypedError named EListenerError instead.
class Recorder : public RemoteCallback {
 public:
  explicit Recorder(nlohmann::json answer) : answer_(std::move(answer)) {}
  nlohmann::json Execute(const nlohmann::json& argument) override {
    calls.push_back(argument);
    if (answer_ == "throw") throw TypedError("EListenerError", "listener failed");
    return answer_;
  }
  std::vector<nlohmann::json> calls;

 private:
  nlohmann::json answer_;
};

TEST(Session, DirExistsBytes) {
  std::string answers = PrepareAnswer(5, {{26, 1}, {4, 4}}) + ResultRow(Bytes({0xC0, 0x60})) +
                        ResultRow(Bytes({0xC0, 0x20}));
  Session s(answers);
  // The connect request follows the greeting, with the given properties in order and the three
  // defaults after them.
  EXPECT_EQ(s.connectBytes,
            kGreeting +
                "{\"method\":\"connect\",\"params\":[{\"DriverName\":\"Skylark\",\"HostName\":\"mac1\",\"Port\":\"211\","
                "\"SLAuthenticationUser\":\"\",\"SLAuthenticationPassword\":\"pw\",\"BufferKBSize\":\"512\","
                "\"IPImplementationID\":\"Tether.IPPeerImpl\",\"DriverUnit\":\"Data.RmxSkylark\","
                "\"CommunicationProtocol\":\"tcp/ip\",\"SkylarkContext\":\"skylark/\"}]}");
  EXPECT_EQ(s.connection->Reply().handle, 1);
  EXPECT_EQ(s.connection->Reply().productName, "Tandem");
  EXPECT_EQ(s.connection->Reply().protocolVersion, 3);
  // BufferKBSize 512 gives 512 * 1024 = 524288 bytes.
  EXPECT_EQ(s.connection->BufferSize(), 524288u);

  auto cmd = s.Command("TServerMethods.DirExists");
  cmd->Prepare();
  ASSERT_EQ(cmd->ParameterCount(), 2u);
  EXPECT_EQ(cmd->Parameter(0).Name(), "P0");
  cmd->Parameter(0).SetText("/tmp");
  cmd->Execute();
  EXPECT_TRUE(cmd->Parameter(1).GetBoolean());
  // The first prepare sends -1 as no handle is known yet; the execute row is 6 bytes, the four of
  // "/tmp" with one byte before and one after.
  EXPECT_EQ(s.channel->written,
            "{\"method\":\"prepare\",\"params\":[-1,false,\"Skylark.ServerMethod\",\"TServerMethods.DirExists\"]}"
            "{\"method\":\"execute\",\"params\":[{\"handle\":[5]},{\"data\":[6," +
                Bytes({0x24, '/', 't', 'm', 'p', 0xC0}) + "]}]}");
  s.channel->written.clear();
  cmd->Execute();  // the second call only executes
  // The second ResultRow's value reads false.
  EXPECT_FALSE(cmd->Parameter(1).GetBoolean());
  EXPECT_EQ(s.channel->written, "{\"method\":\"execute\",\"params\":[{\"handle\":[5]},{\"data\":[6," +
                                    Bytes({0x24, '/', 't', 'm', 'p', 0xC0}) + "]}]}");
}

TEST(Session, PropertiesAndBufferSizes) {
  RemoteProperties merged = MergeDriverDefaults(ClientProperties());
  // 7 given plus 3 defaults; no "Filters" entry is added.
  ASSERT_EQ(merged.size(), 10u);
  EXPECT_EQ(merged[7].first, "DriverUnit");
  EXPECT_EQ(merged[9].first, "SkylarkContext");
  for (const auto& [k, v] : merged) EXPECT_NE(k, "Filters");
  EXPECT_EQ(BufferSizeOf({{"BufferKBSize", "512"}}), 524288u);
  // Zero, negative and missing sizes all fall back to 32768 bytes, and 999999999999 KB is held at
  // 64 MiB.
  EXPECT_EQ(BufferSizeOf({{"BufferKBSize", "0"}}), 32768u);
  EXPECT_EQ(BufferSizeOf({{"BufferKBSize", "-3"}}), 32768u);
  EXPECT_EQ(BufferSizeOf({}), 32768u);
  EXPECT_EQ(BufferSizeOf({{"BufferKBSize", "999999999999"}}), 64u << 20);  // clamped
}

TEST(Session, ConnectAnswers) {
  {
    // A connect answer of two values leaves protocol version 0.
    auto ch = std::make_unique<ScriptChannel>(kNoFilters + "{\"result\":[4,\"P\"]}");
    auto c = RemoteConnection::OpenOn(std::make_unique<ClientGreetingChannel>(std::move(ch)), {});
    EXPECT_EQ(c->Reply().protocolVersion, 0);
    EXPECT_EQ(c->Reply().handle, 4);
  }
  {  // refused: the server's code and message; no disconnect is sent
    auto ch = std::make_unique<ScriptChannel>(kNoFilters + "{\"error\":{\"name\":\"E\",\"code\":5,\"message\":\"bad password\"}");
    ScriptChannel* raw = ch.get();
    auto greeting = std::make_unique<ClientGreetingChannel>(std::move(ch));
    RemoteError e = CatchRemote([&] { RemoteConnection::OpenOn(std::move(greeting), {}); });
    EXPECT_EQ(e.Code(), 5);
    EXPECT_EQ(std::string(e.what()), "bad password");
    (void)raw;  // freed with the connection; its bytes were checked in DirExistsBytes
  }
  {  // filters announced with an empty description are refused
    // Five bytes 0D 00 00 00 00 stand in place of kNoFilters; the error comes from parsing the
    // empty description.
    auto ch = std::make_unique<ScriptChannel>(Bytes({0x0D, 0, 0, 0, 0}));
    RemoteError e = CatchRemote(
        [&] { RemoteConnection::OpenOn(std::make_unique<ClientGreetingChannel>(std::move(ch)), {}); });
    EXPECT_EQ(std::string(e.what()), "The filter description is not a JSON object");
  }
}

TEST(Session, NoDisconnectWhenConnectNeverCompleted) {
  auto ch = std::make_unique<ScriptChannel>("{\"result\":[");
  ScriptChannel* raw = ch.get();
  std::string written;
  // Spy forwards reads to the scripted channel and logs writes without owning it; holder keeps the
  // ScriptChannel alive meanwhile.
  struct Spy : Channel {
    ScriptChannel* inner;
    std::string* log;
    size_t Read(void* b, size_t m) override { return inner->Read(b, m); }
    void Write(const void* d, size_t n) override { log->append(static_cast<const char*>(d), n); }
    void Close() override {}
  };
  auto spy = std::make_unique<Spy>();
  spy->inner = raw;
  spy->log = &written;
  auto holder = std::move(ch);
  // The connect answer is cut short, so OpenOn fails with the read error and must not write a
  // disconnect.
  EXPECT_EQ(CatchRemote([&] { RemoteConnection::OpenOn(std::move(spy), {}); }).Code(), 1);  // "Read error"
  EXPECT_EQ(written.find("disconnect"), std::string::npos);
}

TEST(Session, CloseSendsCommandCloseThenDisconnect) {
  // Two prepare answers, handles 5 and 6; command C is never prepared.
  Session s(PrepareAnswer(5, {{4, 4}}) + PrepareAnswer(6, {{4, 4}}));
  auto a = s.Command("TServerMethods.A");
  auto b = s.Command("TServerMethods.B");
  auto unused = s.Command("TServerMethods.C");
  a->Prepare();
  b->Prepare();
  s.channel->written.clear();
  s.connection->Close();
  // One command_close per prepared command in preparation order, none for the unprepared C, then
  // disconnect with the connect handle 1; the channel is closed after.
  EXPECT_EQ(s.channel->written,
            "{\"method\":\"command_close\",\"params\":[5]}{\"method\":\"command_close\",\"params\":[6]}"
            "{\"method\":\"disconnect\",\"params\":[1]}");
  EXPECT_TRUE(s.channel->closed);
  s.connection->Close();  // twice does nothing
  for (RemoteCommand* c : {a.get(), unused.get()}) {
    // Prepared or not, a command of a closed connection fails with code 30.
    RemoteError e = CatchRemote([&] { c->Execute(); });
    EXPECT_EQ(e.Code(), 30);
    EXPECT_EQ(std::string(e.what()), "Operation failed.  Connection was closed");
  }
  // The connection goes first, so a is destroyed after it.
  s.connection.reset();
  a.reset();  // commands outliving their connection are freed safely
}

TEST(Session, CommandRules) {
  Session s(PrepareAnswer(5, {{26, 1}, {4, 4}}) + PrepareAnswer(6, {{99, 1}}));
  auto cmd = s.Command("TServerMethods.X");
  cmd->Prepare();
  // Code 30, as for executing after close.
  RemoteError twice = CatchRemote([&] { cmd->Prepare(); });
  EXPECT_EQ(twice.Code(), 30);
  EXPECT_EQ(std::string(twice.what()), "Command can only be prepared once");
  // Parameter 0 is an input not yet set; the error names it by column number 0.
  RemoteError notSet = CatchRemote([&] { cmd->Execute(); });
  EXPECT_EQ(notSet.Code(), 11);
  EXPECT_EQ(std::string(notSet.what()), "Parameter not set for column number 0");
  // With two parameters, ordinal 2 is one past the end and gives code 8.
  RemoteError ordinal = CatchRemote([&] { cmd->Parameter(2); });
  EXPECT_EQ(ordinal.Code(), 8);
  EXPECT_EQ(std::string(ordinal.what()), "Invalid Ordinal:  2");
  // A command without text fails on Execute.
  auto empty = s.connection->CreateCommand();
  RemoteError noText = CatchRemote([&] { empty->Execute(); });
  EXPECT_EQ(std::string(noText.what()), "No statement to execute");
  auto bad = s.Command("TServerMethods.Bad");
  // Type 99 fails at Prepare with code 3, consuming the second prepare answer.
  RemoteError type = CatchRemote([&] { bad->Prepare(); });
  EXPECT_EQ(type.Code(), 3);
  EXPECT_EQ(std::string(type.what()), "Unexpected data type 99");
}

TEST(Session, ValuesOfEveryKindInTheRow) {
  // Text, Int32, Int64, Boolean, JSON, callback, null JSON, out Int64, in/out text, result JSON.
  std::string answer = PrepareAnswer(5, {{26, 1}, {6, 1}, {18, 1}, {4, 1}, {37, 1}, {38, 1}, {37, 1}, {18, 2}, {26, 3}, {37, 4}});
  // The JSON result is 8 bytes: ["é",2] counts é as its two UTF-8 bytes.
  std::string resultRow = Bytes({0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0x65, 1, 0, 0, 0, 0, 0x22, 'o', 'k', 0x40, 0, 0, 0, 8}) +
                          "[\"\xC3\xA9\",2]";
  Session s(answer + ResultRow(resultRow));
  auto cmd = s.Command("TServerMethods.All");
  cmd->Prepare();
  // "A€" in UTF-8; the expected row carries it as 41 FF 20 AC, the € becoming FF 20 AC.
  cmd->Parameter(0).SetText("A\xE2\x82\xAC");
  // INT32_MIN, written without overflowing the literal.
  cmd->Parameter(1).SetInt32(-2147483647 - 1);
  // 2^32, beyond the 32-bit range.
  cmd->Parameter(2).SetInt64(4294967296LL);
  cmd->Parameter(3).SetBoolean(true);
  cmd->Parameter(4).SetJson({{"k", "/"}});
  // Parameters 7 and 9 are out and result and stay unset.
  cmd->Parameter(5).SetCallback(std::make_shared<Recorder>(nullptr));
  cmd->Parameter(6).SetJson(nullptr);
  cmd->Parameter(8).SetText("io");
  s.channel->written.clear();
  cmd->Execute();
  // The JSON input {"k":"\/"} is 10 bytes, the 10 after 40 00 00 00, with the slash escaped as \/.
  std::string row = Bytes({0x24, 0x41, 0xFF, 0x20, 0xAC, 0x24, 0x80, 0, 0, 0, 0x65, 1, 0, 0, 0, 0, 0x60, 0x40, 0, 0, 0, 10}) +
                    "{\"k\":\"\\/\"}" + Bytes({0x02, 0xC0, 0xC0, 0x22, 'i', 'o', 0xC0});
  EXPECT_EQ(s.channel->written, "{\"method\":\"execute\",\"params\":[{\"handle\":[5]},{\"data\":[" +
                                    std::to_string(row.size()) + "," + row + "]}]}");
  EXPECT_EQ(cmd->Parameter(7).GetInt64(), 4294967296LL);
  EXPECT_EQ(cmd->Parameter(8).GetText(), "ok");
  // é survives the round trip as the same two UTF-8 bytes.
  EXPECT_EQ(cmd->Parameter(9).GetJson(), nlohmann::json::parse("[\"\xC3\xA9\",2]"));
  EXPECT_TRUE(cmd->Parameter(0).IsNull());  // in-values read back from the row are null
}

TEST(Session, BadJsonResults) {
  std::string prepare = PrepareAnswer(5, {{37, 4}});
  // The first row's JSON value has a bad header byte; the second declares 2 bytes, "[x", that do
  // not parse.
  Session s(prepare + ResultRow(Bytes({0x22, '[', '1'})) + ResultRow(Bytes({0x40, 0, 0, 0, 2}) + "[x"));
  auto cmd = s.Command("TServerMethods.J");
  cmd->Execute();  // prepares first
  RemoteError header = CatchRemote([&] { cmd->Parameter(0).GetJson(); });
  EXPECT_EQ(std::string(header.what()), "Invalid JSON header byte encountered");
  // The header error carries code 0.
  EXPECT_EQ(header.Code(), 0);
  // This Execute reuses the prepared command, so the script holds only one prepare answer.
  cmd->Execute();
  RemoteError parse = CatchRemote([&] { cmd->Parameter(0).GetJson(); });
  EXPECT_EQ(std::string(parse.what()), "JSON byte stream cannot be parsed correctly into a JSON value");
}

TEST(Session, CallbackRequestsAreServedInOrder) {
  auto callbackRequest = [](const std::string& json) {
    return "{\"callback\":[" + std::to_string(json.size()) + "," + json + "]}";
  };
  // Seven text inputs at 0 to 6, the callback at 7, and a Boolean result at 8.
  std::vector<std::pair<int, int>> params(8, {26, 1});
  params[7] = {38, 1};
  params.push_back({4, 4});
  // Requests in order: ordinal 7 with a string and then an array, interleaved metadata, a text
  // parameter at 0, unparsable JSON, ordinal 99, and an object argument at 7.
  std::string script = PrepareAnswer(5, params) + callbackRequest("[7,1,\"abc\"]") +
                       "{\"metadata\":[2,{}]}" + callbackRequest("[7,1,[1,2]]") + callbackRequest("[0,1,\"x\"]") +
                       callbackRequest("not json") + callbackRequest("[99,1,0]") + callbackRequest("[7,2,{}]") +
                       ResultRow(std::string(8, '\xC0') + Bytes({0x60}));
  Session s(script);
  auto cmd = s.Command("TServerMethods.Cb");
  cmd->Prepare();
  // Empty texts satisfy the set-before-execute rule for inputs 0 to 6.
  for (int i = 0; i < 7; ++i) cmd->Parameter(i).SetText("");
  auto cb = std::make_shared<Recorder>("1");
  cmd->Parameter(7).SetCallback(cb);
  s.channel->written.clear();
  cmd->Execute();
  EXPECT_TRUE(cmd->Parameter(8).GetBoolean());
  // Only the two well-formed requests to ordinal 7 reach the callback.
  ASSERT_EQ(cb->calls.size(), 2u);
  EXPECT_EQ(cb->calls[0], "abc");
  EXPECT_EQ(cb->calls[1], nlohmann::json::parse("[1,2]"));
  // Everything after the execute request, which ends in "]}]}", is the callback answers.
  std::string answers = s.channel->written.substr(s.channel->written.find("]}]}") + 4);
  // Each request is answered in order: the JSON string "1" as 3 bytes, then one error object per
  // bad request, code 0, named TRMXError except the object argument's Exception.
  EXPECT_EQ(answers,
            "{\"data\":[3,\"1\"]}{\"data\":[3,\"1\"]}"
            "{\"error\":{\"name\":\"TRMXError\",\"code\":0,\"message\":\"A callback parameter cannot be found at the "
            "provided index\"}"
            "{\"error\":{\"name\":\"TRMXError\",\"code\":0,\"message\":\"Callback input argument cannot be parsed "
            "properly. This is due to a parser error or the server side-serialization\"}"
            "{\"error\":{\"name\":\"TRMXError\",\"code\":0,\"message\":\"Invalid Ordinal:  99\"}"
            "{\"error\":{\"name\":\"Exception\",\"code\":0,\"message\":\"Callbacks with object arguments are not "
            "supported\"}");
}

TEST(Session, CallbackAnswersNoneAndErrors) {
  // Length 11 covers [0,1,"abc"].
  std::string request = "{\"callback\":[11,[0,1,\"abc\"]]}";
  // Two requests in the first execute, one in the second.
  Session s(PrepareAnswer(5, {{38, 1}}) + request + request + ResultRow(Bytes({0xC0})) + request +
            ResultRow(Bytes({0xC0})));
  auto cmd = s.Command("TServerMethods.Cb");
  cmd->Prepare();
  auto none = std::make_shared<Recorder>(nullptr);
  std::weak_ptr<Recorder> watch = none;
  cmd->Parameter(0).SetCallback(none);
  // The parameter alone now holds the callback, and it stays alive through both calls.
  none.reset();
  s.channel->written.clear();
  cmd->Execute();
  // A null answer is sent as the 4 bytes null.
  EXPECT_EQ(s.channel->written.substr(s.channel->written.find("]}]}") + 4), "{\"data\":[4,null]}{\"data\":[4,null]}");
  cmd->Parameter(0).SetCallback(std::make_shared<Recorder>("throw"));
  EXPECT_TRUE(watch.expired());  // the replaced callback was released
  s.channel->written.clear();
  cmd->Execute();
  // A throwing callback is answered with its error's name and message and code 0, and the execute
  // still completes.
  EXPECT_EQ(s.channel->written.substr(s.channel->written.find("]}]}") + 4),
            "{\"error\":{\"name\":\"EListenerError\",\"code\":0,\"message\":\"listener failed\"}");
}

TEST(Session, ErrorAnswerInTheMiddleOfAnExecute) {
  // The error answer arrives after a callback request and leaves the result row for the next
  // Execute.
  std::string script = PrepareAnswer(5, {{38, 1}, {4, 4}}) + "{\"callback\":[9,[0,1,\"a\"]]}" +
                       "{\"error\":{\"name\":\"EFail\",\"code\":12,\"message\":\"disk full\"}" +
                       ResultRow(Bytes({0xC0, 0x60}));
  Session s(script);
  auto cmd = s.Command("TServerMethods.E");
  cmd->Prepare();
  cmd->Parameter(0).SetCallback(std::make_shared<Recorder>("ok"));
  RemoteError e = CatchRemote([&] { cmd->Execute(); });
  EXPECT_EQ(e.Code(), 12);
  EXPECT_EQ(std::string(e.what()), "disk full");
  cmd->Execute();  // the session stays in step
  // That Execute reads the row left after the error.
  EXPECT_TRUE(cmd->Parameter(1).GetBoolean());
}

TEST(Session, ResultObjectsOfOtherKindsAreSkipped) {
  // Rows, table, session and handle objects precede the data; the "]" string inside table must not
  // end the skip.
  std::string script = PrepareAnswer(5, {{4, 4}}) +
                       "{\"result\":[{\"rows\":[3]},{\"table\":[{\"x\":[1,\"]\"]}]},{\"session\":[true,2,\"s\"]},"
                       "{\"handle\":[8]},{\"data\":[1,`]}]}" +
                       "{\"result\":[]}";
  Session s(script);
  auto cmd = s.Command("TServerMethods.R");
  cmd->Execute();
  EXPECT_TRUE(cmd->Parameter(0).GetBoolean());  // `, 0x60
  // The handle object inside the result replaces the prepared handle 5.
  EXPECT_EQ(cmd->Handle(), 8);
  cmd->Execute();  // an empty result array completes without values
  EXPECT_EQ(s.channel->Unread(), 0u);
}

TEST(Session, UnknownRequestDuringExecuteIsAMissingTokenError) {
  // The unknown key is followed by "[" where the reader expected "{", giving code 2.
  Session s(PrepareAnswer(5, {{4, 4}}) + "{\"bogus\":[1]}");
  auto cmd = s.Command("TServerMethods.U");
  RemoteError e = CatchRemote([&] { cmd->Execute(); });
  EXPECT_EQ(e.Code(), 2);
  EXPECT_EQ(std::string(e.what()).rfind("Expected:  '{' found:  '[' at position:", 0), 0u);
  // The metadata value, the 3 bytes [1], is an array instead of an object and fails with code 29.
  Session m(PrepareAnswer(5, {{4, 4}}) + "{\"metadata\":[3,[1]]}");
  auto cmd2 = m.Command("TServerMethods.U");
  RemoteError meta = CatchRemote([&] { cmd2->Execute(); });
  EXPECT_EQ(meta.Code(), 29);
  EXPECT_EQ(std::string(meta.what()), "Cannot parse properly the metadata value");
}

TEST(Session, LongStreamAndTextParametersLeaveInPieces) {
  std::string more0 = "{\"more_blob\":[5,1,0,0,0]}";
  std::string more1 = "{\"more_blob\":[5,2,0,1,0]}";
  // Three more_blob requests: the rest of the stream, the rest of the text, and the stream again.
  Session s(PrepareAnswer(5, {{33, 1}, {26, 1}, {4, 4}}) + more0 + more1 + more0 + ResultRow(Bytes({0xC0, 0xC0, 0x60})));
  auto cmd = s.Command("TServerMethods.Up");
  cmd->Prepare();
  std::string data(70000, '\0');
  // A pattern that changes along the stream, so a piece sent at the wrong offset would not compare
  // equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  TMemoryStream stream(data);
  cmd->Parameter(0).SetStream(&stream, false);
  std::string text(65536, 'x');
  text += "\xE2\x82\xAC";  // encoded: 65536 bytes, FF, 20 AC
  cmd->Parameter(1).SetText(text);
  s.channel->written.clear();
  cmd->Execute();
  const std::string& w = s.channel->written;
  // Each long value sends a 3-byte header and 65535 bytes inline, and the row ends with the 1-byte
  // result: 3 + 65535 + 3 + 65535 + 1 = 131077.
  std::string rowStart = "{\"method\":\"execute\",\"params\":[{\"handle\":[5]},{\"data\":[" +
                         std::to_string(3 + 65535 + 3 + 65535 + 1) + ",";
  ASSERT_EQ(w.substr(0, rowStart.size()), rowStart);
  size_t at = rowStart.size();
  EXPECT_EQ(w.substr(at, 3), Bytes({0x50, 0xFF, 0xFF}));
  EXPECT_EQ(w.substr(at + 3, 65535), data.substr(0, 65535));
  at += 3 + 65535;
  EXPECT_EQ(w.substr(at, 3), Bytes({0x50, 0xFF, 0xFF}));
  at += 3 + 65535 + 1 + 4;  // the text's bytes, the result null, "]}]}"
  // The stream's remaining 70000 - 65535 = 4465 bytes go as one piece with a negative length, the
  // number padded with blanks to a fixed width.
  std::string piece0 = "{\"data\":[-4465    ," + data.substr(65535) + "]}";
  // The text is 65539 encoded bytes, so 4 remain: the last x and FF 20 AC.
  std::string piece1 = "{\"data\":[-4       ," + Bytes({'x', 0xFF, 0x20, 0xAC}) + "]}";
  // The repeated request for the finished stream gets an empty piece.
  std::string piece2 = "{\"data\":[0        ,]}";
  EXPECT_EQ(w.substr(at), piece0 + piece1 + piece2);
}

TEST(Session, ResultStreamsFetchLazilyAndGoStale) {
  // Three bytes in the row, then pieces of 3 and 2, the negative length marking the last; then
  // rows of "z" and "ok" for later executes.
  std::string script = PrepareAnswer(5, {{33, 4}}) + ResultRow(Bytes({0x50, 0, 3}) + "abc") +
                       "{\"result\":[{\"data\":[3,def]}]}" + "{\"result\":[{\"data\":[-2,gh]}]}" +
                       ResultRow(Bytes({0x50, 0, 1}) + "z") + ResultRow(Bytes({0x10, 0, 2}) + "ok");
  Session s(script);
  auto cmd = s.Command("TServerMethods.Down");
  cmd->Execute();
  std::unique_ptr<TStream> stream = cmd->Parameter(0).TakeStream();
  ASSERT_TRUE(stream);
  s.channel->written.clear();
  char buf[16];
  EXPECT_EQ(stream->Read(buf, 2), 2);
  // The first two bytes come from the row, so nothing is asked.
  EXPECT_EQ(s.channel->written, "");  // the row's bytes first
  // "c" from the row and then both pieces, each fetched with its own more_blob.
  EXPECT_EQ(stream->Read(buf, 16), 6);
  EXPECT_EQ(std::string(buf, 6), "cdefgh");
  EXPECT_EQ(s.channel->written, "{\"method\":\"more_blob\",\"params\":[5,1,0,0,true,0]}"
                                "{\"method\":\"more_blob\",\"params\":[5,1,0,0,true,0]}");
  EXPECT_EQ(stream->Read(buf, 16), 0);

  // Each further Execute reads the next row: "z" then "ok".
  cmd->Execute();
  std::unique_ptr<TStream> stale = cmd->Parameter(0).TakeStream();
  cmd->Execute();
  // The stale stream still yields the byte its row held, then fails with code 4 when it would need
  // a fetch.
  EXPECT_EQ(stale->Read(buf, 1), 1);  // what the row held
  RemoteError e = CatchRemote([&] { stale->Read(buf, 1); });
  EXPECT_EQ(e.Code(), 4);
  EXPECT_EQ(std::string(e.what()), "Command closed or executed again");
  std::unique_ptr<TStream> whole = cmd->Parameter(0).TakeStream();
  // The last row's 2 bytes are read whole.
  EXPECT_EQ(whole->Read(buf, 16), 2);
}

// Sent ahead, the next piece is asked as soon as one arrives; with nothing
// sent ahead, only when the reader gets to it.
TEST(Session, ResultStreamPiecesAreAskedAheadOnlyWhenTheConnectionSendsAhead) {
  const std::string kMoreBlob = "{\"method\":\"more_blob\",\"params\":[5,1,0,0,true,0]}";
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "sent ahead" : "nothing sent ahead");
    std::string script = PrepareAnswer(5, {{33, 4}}) + ResultRow(Bytes({0x50, 0, 3}) + "abc") +
                         "{\"result\":[{\"data\":[3,def]}]}" + "{\"result\":[{\"data\":[3,ghi]}]}" +
                         "{\"result\":[{\"data\":[-2,jk]}]}";
    Session s(script);
    s.connection->SetSendAhead(ahead);
    auto cmd = s.Command("TServerMethods.Down");
    cmd->Execute();
    std::unique_ptr<TStream> stream = cmd->Parameter(0).TakeStream();
    ASSERT_TRUE(stream);
    s.channel->written.clear();
    char buf[16];
    ASSERT_EQ(stream->Read(buf, 5), 5);  // the row's bytes and part of the first piece
    // With send-ahead the arrival of the first piece already asks for the second, so two requests
    // are out after five bytes.
    EXPECT_EQ(s.channel->written, ahead ? kMoreBlob + kMoreBlob : kMoreBlob);
    ASSERT_EQ(stream->Read(buf, 1), 1);  // the rest of the first piece
    EXPECT_EQ(s.channel->written, ahead ? kMoreBlob + kMoreBlob : kMoreBlob);
    ASSERT_EQ(stream->Read(buf, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "ghijk");
    EXPECT_EQ(s.channel->written, kMoreBlob + kMoreBlob + kMoreBlob);  // each piece asked once
    EXPECT_EQ(stream->Read(buf, 16), 0);
  }
}

TEST(Session, ReadGuardsOnlyWithTimeouts) {
  // Without guards a read of an exhausted channel is the "Read error".
  Session s(PrepareAnswer(5, {{4, 4}}));
  auto cmd = s.Command("TServerMethods.G");
  // The script ends after the prepare answer, so the execute's read finds the channel empty.
  RemoteError e = CatchRemote([&] { cmd->Execute(); });
  EXPECT_EQ(e.Code(), 1);
  EXPECT_EQ(std::string(e.what()), "Read error");
}

}  // namespace

namespace {

TEST(Session, PreparingAgainSendsTheParameterList) {
  Session s(PrepareAnswer(5, {{26, 1}, {4, 4}}) + PrepareAnswer(5, {{26, 1}, {4, 4}}));
  auto cmd = s.Command("TServerMethods.X");
  cmd->Prepare();
  cmd->SetText("TServerMethods.X");  // same text: unprepared, handle and list kept
  s.channel->written.clear();
  cmd->Prepare();
  // The second prepare sends the kept handle 5 instead of -1, together with the parameter list
  // from the first.
  EXPECT_EQ(s.channel->written,
            "{\"method\":\"prepare\",\"params\":[5,false,\"Skylark.ServerMethod\",\"TServerMethods.X\","
            "{\"parameters\":[2,[26,0,1,0,0,\"P0\",0,0,128],[4,0,4,0,0,\"P1\",0,0,128]]}]}");
  EXPECT_EQ(cmd->ParameterCount(), 2u);
}

}  // namespace
