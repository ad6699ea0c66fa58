// The greeting answers and the filter exchange, byte for byte, at the client
// (a whole connect over a scripted server) and at the server.
#include <gtest/gtest.h>

#include "FilterTestSupport.h"
#include "transport/FilterExchange.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"

namespace {

// Every client transcript is expected to begin with these five bytes.
const std::string kGreeting = Bytes({5, 5, 5, 5, 5});
// ClientWrote checks that the handle is 1 and the product is "Tandem", which shows the connect
// completed through the filters.
const std::string kConnectAnswer = "{\"result\":[1,\"Tandem\",3]}";

// 0D or 07, the length, the description.
std::string Described(const std::string& description, char first = '\x0D') {
  // The length is four big-endian bytes, so "{}" goes out as the first byte, 00 00 00 02, then
  // "{}".
  return first + BigEndian32(static_cast<uint32_t>(description.size())) + description;
}

// The bytes of the connect message of props without filters.
std::string PlainConnect(const RemoteProperties& props) {
  // The scripted server answers as ServerAnswers shows a server without filters doing, so
  // everything after the greeting is the bare connect message, which later cases wrap in frames.
  auto ch = std::make_unique<ScriptChannel>(Bytes({6, 0, 0, 0, 0}) + kConnectAnswer);
  // The raw pointer is taken before ownership moves, so the written bytes can still be read
  // afterwards.
  ScriptChannel* raw = ch.get();
  auto c = RemoteConnection::OpenOn(std::make_unique<ClientGreetingChannel>(std::move(ch)), props);
  return raw->written.substr(kGreeting.size());
}

// Connects over a server script; returns what the client wrote.
std::string ClientWrote(const std::string& script, const RemoteProperties& props) {
  auto ch = std::make_unique<ScriptChannel>(script);
  ScriptChannel* raw = ch.get();
  auto c = RemoteConnection::OpenOn(std::make_unique<ClientGreetingChannel>(std::move(ch)), props);
  EXPECT_EQ(c->Reply().handle, 1);
  EXPECT_EQ(c->Reply().productName, "Tandem");
  return raw->written;
}

std::string ClientRefusal(const std::string& script) {
  try {
    // A refusal is a thrown RemoteError whose text is compared exactly. "(connected)" makes an
    // unexpected success show up in the failed comparison.
    RemoteConnection::OpenOn(std::make_unique<ClientGreetingChannel>(std::make_unique<ScriptChannel>(script)), {});
  } catch (const RemoteError& e) {
    return e.what();
  }
  return "(connected)";
}

TEST(FilterExchange, ClientAnswersTheDescriptionAndFramesItsConnect) {
  // A host name that repeats, so that the message shrinks when deflated.
  const RemoteProperties props = {{"HostName", "mac1.mac1.mac1.mac1.mac1.mac1.mac1.mac1"},
                                  {"SLAuthenticationPassword", "pw"}};
  // These asserts make sure the connect message is under the default threshold of 1024 and shrinks
  // when deflated, so both framing outcomes mean something.
  const std::string connect = PlainConnect(props);
  ASSERT_LT(connect.size(), 1024u);
  ASSERT_LT(Deflated(connect).size(), connect.size());
  {  // default threshold: the connect message travels as 02 + message
    const std::string description = R"({"ZLibCompression":{}})";
    const std::string written =
        ClientWrote(Described(description) + Frame("\x02" + kConnectAnswer), props);
    // The client echoes the description with defaults filled in, so an empty ZLibCompression
    // becomes CompressMoreThan "1024". The connect, being under that, travels with 02 and
    // undeflated.
    EXPECT_EQ(written, kGreeting + Described(R"({"ZLibCompression":{"CompressMoreThan":"1024"}})") +
                           Frame("\x02" + connect));
  }
  {  // a threshold below it: 01 + deflated; the server's answer arrives deflated too
    const std::string description = R"({"ZLibCompression":{"CompressMoreThan":"16"}})";
    const std::string written =
        ClientWrote(Described(description) + Frame("\x01" + Deflated(kConnectAnswer)), props);
    // A given threshold comes back unchanged, and the connect, larger than 16 bytes, is prefixed
    // 01 and deflated.
    EXPECT_EQ(written, kGreeting + Described(description) + Frame("\x01" + Deflated(connect)));
  }
  {  // both filters, compression first
    const std::string description = R"({"ZLibCompression":{"CompressMoreThan":"16"},"PC1":{"Key":"s3cret"}})";
    const std::string written =
        ClientWrote(Described(description) + Frame(PC1("s3cret", "\x01" + Deflated(kConnectAnswer))), props);
    // PC1 wraps the already-deflated 01 payload, and the frame wraps the result.
    EXPECT_EQ(written, kGreeting + Described(description) + Frame(PC1("s3cret", "\x01" + Deflated(connect))));
  }
}

TEST(FilterExchange, ClientRefusals) {
  const std::string notRegistered =
      " is not registered. Filter class needs to be registered in order to communicate with the server.";
  // A description introduced by 07 is refused as RSA whatever it names, as the next case shows.
  EXPECT_EQ(ClientRefusal(Described(R"({"RSA":{"PublicKey":null}})", '\x07')),
            "Communication filter RSA" + notRegistered);
  EXPECT_EQ(ClientRefusal(Described(R"({"ZLibCompression":{}})", '\x07')),
            "Communication filter RSA" + notRegistered);
  // An unknown filter is refused by its name even after a known one.
  EXPECT_EQ(ClientRefusal(Described(R"({"ZLibCompression":{},"Twofish":{}})")),
            "Communication filter Twofish" + notRegistered);
  EXPECT_EQ(ClientRefusal(Described(R"({"ZLibCompression":{"CompressMoreThan":"x"}})")),
            "Filter ZLibCompression rejected setup parameter CompressMoreThan given value x. At this point the "
            "server communication is not possible due to this incompatibility.");
  // The length field reads 0x00010001 = 65537 while only two bytes follow.
  EXPECT_EQ(ClientRefusal(Bytes({0x0D, 0, 1, 0, 1}) + "{}"), "The server's filter description is not valid");
  // Nine bytes are the five-byte header plus four bytes of the description.
  EXPECT_EQ(ClientRefusal(Described("{\"PC1\":{}}").substr(0, 9)), "The server's filter description is not valid");
  // A 06 answer is only valid with all four following bytes zero.
  EXPECT_EQ(ClientRefusal(Bytes({0x06, 0, 0, 0, 1})), "The server's greeting answer is not valid");
}

// frames reads through wire, and members are built in declaration order, so wire must stay
// declared before frames.
struct ServerSide {
  explicit ServerSide(const std::string& incoming) : wire(incoming), frames(wire) {}
  bool Run(const std::string& filters) {
    FilterList list;
    // An empty string means the server offers no filters and the list stays empty.
    if (!filters.empty()) {
      EXPECT_TRUE(ParseFilterDescription(filters, &list, &error));
    }
    return ServerFilterExchange(wire, list, &frames, &error);
  }
  ScriptChannel wire;
  FrameChannel frames;
  std::string error;
};

TEST(FilterExchange, ServerAnswers) {
  {
    ServerSide s(kGreeting);
    EXPECT_TRUE(s.Run(""));
    EXPECT_EQ(s.wire.written, Bytes({6, 0, 0, 0, 0}));
    EXPECT_FALSE(s.frames.Started());
  }
  {  // the effective description goes out; the client's answer starts the frames
    const std::string answer = R"({"ZLibCompression":{"CompressMoreThan":"1024"},"PC1":{"Key":"k"}})";
    ServerSide s(kGreeting + Described(answer) + Frame(PC1("k", "\x02" "hi")));
    // A null ZLibCompression goes out with its default threshold, and the client must answer with
    // exactly that effective description.
    ASSERT_TRUE(s.Run(R"({"ZLibCompression":null,"PC1":{"Key":"k"}})")) << s.error;
    EXPECT_EQ(s.wire.written, Described(answer));
    char buffer[8];
    // The frame is deciphered with the key and its 02 prefix removed, leaving two bytes.
    ASSERT_EQ(s.frames.Read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "hi");
  }
  const struct {
    const char* name;
    std::string incoming;
    std::string error;
  } refusals[] = {
      {"no greeting", Bytes({5, 5}), "connection ended before the greeting"},
      {"another greeting", Bytes({5, 5, 5, 5, 6}), "not a client greeting"},
      {"no answer", kGreeting, "the client did not answer the filter description"},
      {"answer too long", kGreeting + Bytes({0x0D, 0x7F, 0xFF, 0xFF, 0xFF}),
       "the client did not answer the filter description"},
      {"other filters", kGreeting + Described(R"({"PC1":{"Key":"k"}})"),
       "the client set up other filters than the server"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    ServerSide s(r.incoming);
    EXPECT_FALSE(s.Run(R"({"ZLibCompression":{}})"));
    EXPECT_EQ(s.error, r.error);
    // A refusal never starts the frames.
    EXPECT_FALSE(s.frames.Started());
  }
}

}  // namespace
