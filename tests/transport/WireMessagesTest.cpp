// The shared codec: every message kind written gives the bytes the wire has
// always carried, and reading those bytes back and writing again gives the
// same bytes, with the reader resting right after the message.
#include <gtest/gtest.h>

#include <functional>

#include "ScriptChannel.h"
#include "common/Stream.h"
#include "transport/MessageReader.h"
#include "transport/WireMessages.h"
#include "transport/WireTypes.h"

namespace {

template <class M>
std::string WriteOf(const M& message) {
  StringMessageWriter out;
  message.Write(out.writer);
  return out.Take();
}

// How a reader reaches the message's body: after the method head, after the
// key, or after the start of a result.
enum class Head { Method, Key, Result };

void ReadHead(MessageReader& r, Head head) {
  if (head == Head::Method) {
    ReadMethodHead(r, nullptr);
  } else if (head == Head::Key) {
    r.Expect(Token::ObjectStart);
    r.ReadKey();
  } else {
    r.ReadResultStart();
  }
}

// Reads bytes with M::Read (after the head) and writes the result again; the
// reader must stop exactly at the message's end (a "{" follows it).
template <class M>
void ReadBody(MessageReader& r, M& m) {
  m.Read(r);
}
template <>
void ReadBody(MessageReader& r, ExecuteMessage& m) {
  m.Read(r, 1024);
}

template <class M>
std::string ReadAndWriteAgain(const std::string& bytes, Head head, M* read = nullptr) {
  ScriptChannel channel(bytes + " {", 7);  // small chunks: reads cross refills
  MessageReader reader(channel, 64);
  ReadHead(reader, head);
  M message;
  ReadBody(reader, message);
  EXPECT_EQ(reader.PeekToken(), Token::ObjectStart) << "reader out of step after " << bytes;
  if (read) *read = message;
  return WriteOf(message);
}

struct Case {
  const char* name;
  std::string bytes;                                  // as the wire has always carried them
  std::function<std::string()> write;                 // the struct written
  std::function<std::string(const std::string&)> readAndWrite;
};

template <class M>
Case Make(const char* name, std::string bytes, M message, Head head) {
  return Case{name, std::move(bytes), [message] { return WriteOf(message); },
              [head](const std::string& b) { return ReadAndWriteAgain<M>(b, head); }};
}

TEST(WireMessages, EachKindIsWrittenAsAlwaysAndReadsBack) {
  const std::string row = Bytes({0x24, '/', 't', 'm', 'p', 0xC0});
  const std::string result = Bytes({0xC0, 0x60});
  ExecuteMessage execute{3, {}, true, row};
  ExecuteResult executed;
  executed.hasRow = true;
  executed.row = result;
  Case cases[] = {
      Make("connect", "{\"method\":\"connect\",\"params\":[{\"A\":\"1\",\"B\":\"\"}]}",
           ConnectMessage{{{"A", "1"}, {"B", ""}}}, Head::Method),
      Make("connect without properties", "{\"method\":\"connect\",\"params\":[{}]}", ConnectMessage{}, Head::Method),
      Make("prepare",
           "{\"method\":\"prepare\",\"params\":[-1,false,\"Skylark.ServerMethod\",\"TServerMethods.DirExists\"]}",
           PrepareMessage{-1, "Skylark.ServerMethod", "TServerMethods.DirExists", {}}, Head::Method),
      Make("execute with a row", "{\"method\":\"execute\",\"params\":[{\"handle\":[3]},{\"data\":[6," + row + "]}]}",
           execute, Head::Method),
      Make("execute without a row", "{\"method\":\"execute\",\"params\":[{\"handle\":[3]}]}",
           ExecuteMessage{3, {}, false, {}}, Head::Method),
      Make("command_close", "{\"method\":\"command_close\",\"params\":[4]}", CommandCloseMessage{4}, Head::Method),
      Make("disconnect", "{\"method\":\"disconnect\",\"params\":[9]}", DisconnectMessage{9}, Head::Method),
      Make("more_blob from the client", "{\"method\":\"more_blob\",\"params\":[2,1,0,5,true,0]}",
           MoreBlobMessage{2, 1, 0, 5, true, 0}, Head::Method),
      Make("connect result", "{\"result\":[7,\"Tandem Server\",3]}", ConnectResult{7, "Tandem Server", 3},
           Head::Result),
      Make("execute result", "{\"result\":[{\"data\":[2," + result + "]}]}", executed,
           Head::Result),
      Make("callback request", "{\"callback\":[11,[7,1,\"abc\"]]}", CallbackRequest{"[7,1,\"abc\"]"}, Head::Key),
      Make("more_blob from the server", "{\"more_blob\":[3,1,0,2,0]}", MoreBlobRequest{3, 1, 0, 2, 0}, Head::Key),
      Make("metadata", "{\"metadata\":[7,{\"a\":1}]}", MetadataNotice{"{\"a\":1}"}, Head::Key),
      Make("callback answer", "{\"data\":[3,\"1\"]}", DataBlock{3, "\"1\""}, Head::Key),
      Make("callback answer with bytes like syntax", "{\"data\":[4,]}{[]}", DataBlock{4, "]}{["}, Head::Key),
      Make("error answer", "{\"error\":{\"name\":\"E\",\"code\":0,\"message\":\"M\"}", ErrorMessage{"E", 0, "M"},
           Head::Key),
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.write(), c.bytes) << c.name;
    EXPECT_EQ(c.readAndWrite(c.bytes), c.bytes) << c.name;
  }
}

// The parameter list the server writes is the ten-field form; read back, it
// carries the reader's rules (the flag of a description from a server, a
// text's size from its precision).
TEST(WireMessages, PrepareResultWithParameterList) {
  PrepareResult answer;
  answer.hasHandle = true;
  answer.handle = 1;
  answer.hasParameters = true;
  auto info = [](int32_t type, int32_t direction, int64_t precision, const char* name) {
    RemoteParameterInfo i;
    i.dataType = type;
    i.direction = direction;
    i.precision = precision;
    i.name = name;
    return i;
  };
  RemoteParameterInfo literal = info(wire_type::kNarrowText, wire_direction::kIn, 0, "L");
  literal.flags = wire_flag::kLiteral;
  literal.literal = "x\u00E9";
  answer.parameters.items = {info(wire_type::kWideText, wire_direction::kIn, 0, "Dir"),
                             info(wire_type::kWideText, wire_direction::kReturn, 80, "Result"), literal};
  const std::string bytes =
      "{\"result\":[{\"handle\":[1]},{\"parameters\":[3,[26,0,1,0,0,\"Dir\",0,0,0],[26,0,4,80,0,\"Result\",0,0,0],"
      "[1,0,1,0,0,\"L\",0,0,512,\"x\xE9\"]]}]}";
  EXPECT_EQ(WriteOf(answer), bytes);

  PrepareResult read;
  ReadAndWriteAgain<PrepareResult>(bytes, Head::Result, &read);
  EXPECT_TRUE(read.hasHandle);
  EXPECT_EQ(read.handle, 1);
  ASSERT_EQ(read.parameters.items.size(), 3u);
  const RemoteParameterInfo& result = read.parameters.items[1];
  EXPECT_EQ(result.name, "Result");
  EXPECT_EQ(result.size, 80);  // from the precision of an answered text
  EXPECT_EQ(result.flags, wire_flag::kFromServer);
  EXPECT_EQ(read.parameters.items[0].size, 0);  // an in-text keeps its size
  EXPECT_EQ(read.parameters.items[2].literal, "x\u00E9");
  EXPECT_EQ(read.parameters.items[2].flags, wire_flag::kLiteral | wire_flag::kFromServer);
}

// A piece's count is padded to nine characters and negative for the last
// piece; reading takes the padded form and the sign.
TEST(WireMessages, PiecesCarryTheirPaddedSignedCount) {
  for (bool inResult : {false, true}) {
    TMemoryStream stream(std::string("hello"));
    PieceSource source(&stream);
    StringMessageWriter out;
    int64_t count = 0;
    if (inResult) {
      ResultPiece piece;
      piece.WritePiece(out.writer, source);
      count = piece.data.count;
    } else {
      DataBlock piece;
      piece.WritePiece(out.writer, source);
      count = piece.count;
    }
    const std::string bytes = out.Take();
    const std::string data = "{\"data\":[-5       ,hello]}";
    EXPECT_EQ(bytes, inResult ? "{\"result\":[" + data + "]}" : data);
    EXPECT_EQ(count, -5);

    ScriptChannel channel(bytes + "{");
    MessageReader reader(channel, 64);
    DataBlock read;
    if (inResult) {
      reader.ReadResultStart();
      ResultPiece piece;
      piece.Read(reader);
      read = piece.data;
    } else {
      ReadHead(reader, Head::Key);
      read.Read(reader);
    }
    EXPECT_EQ(read.count, -5);
    EXPECT_EQ(read.bytes, "hello");
    EXPECT_TRUE(read.Last());
    EXPECT_EQ(reader.PeekToken(), Token::ObjectStart);
  }
}

// Counts are checked before any byte is read.
TEST(WireMessages, BlocksOverTheLimitAreRefusedBeforeReading) {
  struct Bad {
    const char* name;
    std::string bytes;
    std::function<void(MessageReader&)> read;
  } cases[] = {
      {"negative row", "{\"method\":\"execute\",\"params\":[{\"handle\":[1]},{\"data\":[-5,",
       [](MessageReader& r) { ExecuteMessage m; ReadMethodHead(r, nullptr); m.Read(r, 100); }},
      {"row over the limit", "{\"method\":\"execute\",\"params\":[{\"handle\":[1]},{\"data\":[101,",
       [](MessageReader& r) { ExecuteMessage m; ReadMethodHead(r, nullptr); m.Read(r, 100); }},
      {"huge callback", "{\"callback\":[99999999999,",
       [](MessageReader& r) { ReadHead(r, Head::Key); CallbackRequest m; m.Read(r); }},
      {"huge piece", "{\"data\":[-99999999999,",
       [](MessageReader& r) { ReadHead(r, Head::Key); DataBlock m; m.Read(r); }},
      {"parameter count", "{\"result\":[{\"parameters\":[5000,",
       [](MessageReader& r) { r.ReadResultStart(); PrepareResult m; m.Read(r); }},
  };
  for (const Bad& c : cases) {
    ScriptChannel channel(c.bytes);  // nothing follows: reading on would fail otherwise
    MessageReader reader(channel, 64);
    EXPECT_THROW(c.read(reader), RemoteError) << c.name;
  }
}

}  // namespace
