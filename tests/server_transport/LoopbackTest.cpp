// The client end against the server end over 127.0.0.1: every value kind
// both ways, long texts and streams in pieces, callbacks, errors, read guards
// and a server that drops the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Tcp.h"
#include "server/MethodTable.h"
#include "server/ServerTransport.h"
#include "tests/support/LoopbackServer.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"

namespace {

// Deterministic bytes made on the fly, so no test holds a large stream.
uint8_t PatternByte(int64_t i) { return static_cast<uint8_t>((i * 131) ^ (i >> 9)); }

// Generates size bytes of the pattern on demand; Write takes nothing and Seek returns -1, so only
// sequential reading is offered.
class PatternStream : public TStream {
 public:
  explicit PatternStream(int64_t size) : size_(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    // n is clamped to the bytes left; at the end it is 0, which the readers here take as end of
    // stream.
    int64_t n = std::min(count, size_ - pos_);
    auto* out = static_cast<uint8_t*>(buffer);
    // Each byte derives from its absolute position, so any split into reads yields the same
    // sequence.
    for (int64_t i = 0; i < n; ++i) out[i] = PatternByte(pos_ + i);
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }

 private:
  int64_t size_;
  int64_t pos_ = 0;
};

// Reads a stream to its end in odd-sized chunks; returns the number of bytes,
// or -1 at the first byte that breaks the pattern.
int64_t CheckPattern(TStream& s) {
  // An odd chunk size of 100003 keeps read boundaries out of line with power-of-two piece sizes.
  std::vector<uint8_t> chunk(100003);
  int64_t total = 0;
  for (int64_t n; (n = s.Read(chunk.data(), static_cast<int64_t>(chunk.size()))) > 0;) {
    for (int64_t i = 0; i < n; ++i) {
      // Comparing against the global position total + i catches a piece that was skipped, repeated
      // or reordered anywhere.
      if (chunk[i] != PatternByte(total + i)) return -1;
    }
    total += n;
  }
  return total;
}

using P = MethodParam;

void RegisterTestMethods(MethodTable& t) {
  // Parameter 0 is the input and parameter 1 the result; the text comes back unchanged.
  t.Register("Test.EchoText", {P{"In", ParamKind::Text, Dir::In}, P{"", ParamKind::Text, Dir::Result}},
             [](MethodCall& c) { c.SetText(1, c.Text(0)); });
  t.Register("Test.Values",
             {P{"I32", ParamKind::Int32, Dir::In}, P{"I64", ParamKind::Int64, Dir::In},
              P{"B", ParamKind::Boolean, Dir::In}, P{"J", ParamKind::Json, Dir::In},
              P{"OI32", ParamKind::Int32, Dir::Out}, P{"OI64", ParamKind::Int64, Dir::Out},
              P{"OB", ParamKind::Boolean, Dir::Out}, P{"OJ", ParamKind::Json, Dir::Out},
              P{"T", ParamKind::Text, Dir::InOut}, P{"", ParamKind::Text, Dir::Result}},
             [](MethodCall& c) {
               // Indexes follow the list order: 0 to 3 in, 4 to 7 out, 8 in-out, 9 result; the
               // boolean is inverted so a default or stuck value cannot pass.
               c.SetInt32(4, c.Int32(0));
               c.SetInt64(5, c.Int64(1));
               c.SetBool(6, !c.Bool(2));
               c.SetJson(7, c.Json(3));
               c.SetText(8, c.Text(8) + "!");
               // Tells the client whether the JSON arrived as null, which the test compares with
               // c.j.is_null().
               c.SetText(9, c.IsNull(3) ? "null json" : "json");
             });
  t.Register("Test.Upload",
             {P{"S", ParamKind::Stream, Dir::In}, P{"Size", ParamKind::Int64, Dir::Out},
              P{"", ParamKind::Boolean, Dir::Result}},
             [](MethodCall& c) {
               // CheckPattern gives -1 at the first wrong byte, so a corrupt upload reports Size
               // -1 and a false result.
               int64_t n = CheckPattern(c.InStream(0));
               c.SetInt64(1, n);
               c.SetBool(2, n >= 0);
             });
  // Reads up to Limit bytes of the stream, calling back after each chunk.
  t.Register("Test.UploadWithProgress",
             {P{"S", ParamKind::Stream, Dir::In}, P{"Limit", ParamKind::Int64, Dir::In},
              P{"Cb", ParamKind::Callback, Dir::In}, P{"", ParamKind::Int64, Dir::Result}},
             [](MethodCall& c) {
               std::vector<uint8_t> chunk(100003);
               int64_t total = 0;
               // Stops at the first chunk that reaches Limit or at end of stream, so the total may
               // exceed Limit by part of a chunk.
               while (total < c.Int64(1)) {
                 int64_t n = c.InStream(0).Read(chunk.data(), static_cast<int64_t>(chunk.size()));
                 if (n <= 0) break;
                 for (int64_t i = 0; i < n; ++i) {
                   if (chunk[i] != PatternByte(total + i)) throw std::runtime_error("pattern broken");
                 }
                 total += n;
                 // Calls back with the running total after each chunk, so callbacks and stream
                 // pieces interleave on the one connection.
                 c.Callback(2, total);
               }
               c.SetInt64(3, total);
             });
  t.Register("Test.Download", {P{"Size", ParamKind::Int64, Dir::In}, P{"", ParamKind::Stream, Dir::Result}},
             [](MethodCall& c) { c.SetStream(1, std::make_unique<PatternStream>(c.Int64(0))); });
  t.Register("Test.Callbacks",
             {P{"Cb", ParamKind::Callback, Dir::In}, P{"Fail", ParamKind::Boolean, Dir::In},
              P{"", ParamKind::Text, Dir::Result}},
             [](MethodCall& c) {
               // Each Callback returns the client's JSON answer; with Answer these are "got 1" and
               // "got 2", joined as "got 1+got 2".
               nlohmann::json a = c.Callback(0, "first");
               nlohmann::json b = c.Callback(0, nlohmann::json::array({1, "second"}));
               // The exception becomes an error answer whose message reaches the client's
               // RemoteError.
               if (c.Bool(1)) throw std::runtime_error("failed after two callbacks");
               c.SetText(2, a.get<std::string>() + "+" + b.get<std::string>());
             });
  t.Register("Test.CallbackError", {P{"Cb", ParamKind::Callback, Dir::In}, P{"", ParamKind::Text, Dir::Result}},
             [](MethodCall& c) {
               // A failing client callback surfaces here as RemoteError; the method catches it and
               // returns its message as text, so Execute ends normally.
               try {
                 c.Callback(0, "x");
               } catch (const RemoteError& e) {
                 c.SetText(1, std::string("client said: ") + e.what());
               }
             });
  t.Register("Test.Sleep", {P{"Ms", ParamKind::Int32, Dir::In}, P{"", ParamKind::Boolean, Dir::Result}},
             [](MethodCall& c) {
               // Holds the answer back longer than a short CommunicationTimeout on the client.
               std::this_thread::sleep_for(std::chrono::milliseconds(c.Int32(0)));
               c.SetBool(1, true);
             });
}

// The test methods served on 127.0.0.1; the properties carry the password "secret".
struct LoopbackServer {
  // The comma expression registers the methods before server is built from table; table is
  // declared first, so it already exists then.
  explicit LoopbackServer(ServerOptions options = {}) : server((RegisterTestMethods(table), table), options) {}
  RemoteProperties Properties(RemoteProperties extra = {}) const {
    // The password is put ahead of any extra properties the caller passes.
    extra.insert(extra.begin(), {"SLAuthenticationPassword", "secret"});
    return server.Properties(extra);
  }
  MethodTable table;
  testsupport::LoopbackServer server;
};

std::unique_ptr<RemoteCommand> Prepared(RemoteConnection& c, const std::string& name) {
  auto cmd = c.CreateCommand();
  cmd->SetCommandType("Skylark.ServerMethod");
  cmd->SetText(name);
  cmd->Prepare();
  return cmd;
}

// Records every argument and answers with the running count, so replies show how many calls one
// object received across executes.
class Answer : public RemoteCallback {
 public:
  nlohmann::json Execute(const nlohmann::json& argument) override {
    seen.push_back(argument);
    return "got " + std::to_string(seen.size());
  }
  std::vector<nlohmann::json> seen;
};

class Failing : public RemoteCallback {
 public:
  // The typed error crosses to the server, where Test.CallbackError receives it as RemoteError.
  nlohmann::json Execute(const nlohmann::json&) override { throw TypedError("EAbort", "user said no"); }
};

TEST(Loopback, TextsOfEveryLength) {
  LoopbackServer server;
  auto conn = RemoteConnection::Open(server.Properties());
  auto echo = Prepared(*conn, "Test.EchoText");
  // Lengths on each side of 32 and of 65536, plus one million, probe length boundaries and force
  // texts sent in many pieces.
  for (size_t length : {0, 31, 32, 65535, 65536, 1000000}) {
    for (bool high : {false, true}) {
      std::string text;
      text.reserve(length * 3);
      for (size_t i = 0; i < length; ++i) {
        // From index 3, every seventh character is a three-byte UTF-8 sign, so the byte length
        // exceeds the character count.
        if (high && i % 7 == 3) text += "\xE2\x82\xAC";  // U+20AC
        else text += static_cast<char>('a' + i % 26);
      }
      if (high && length > 0 && length < 7) text = "\xE2\x82\xAC" + text.substr(1);
      echo->Parameter(0).SetText(text);
      echo->Execute();
      EXPECT_EQ(echo->Parameter(1).GetText(), text) << length << (high ? " high" : "");
    }
  }
}

TEST(Loopback, ScalarAndJsonValuesBothWays) {
  LoopbackServer server;
  auto conn = RemoteConnection::Open(server.Properties());
  auto cmd = Prepared(*conn, "Test.Values");
  struct Case {
    int32_t i32;
    int64_t i64;
    bool b;
    nlohmann::json j;
  } cases[] = {
      {0, 0, false, nlohmann::json::array()},
      {INT32_MIN, INT64_MIN, true, {{"path", "C:\\a/b"}, {"n", {1, 2.5, nullptr}}}},
      {INT32_MAX, INT64_MAX, false, "\xE2\x82\xAC \x01"},
      {-1, 4294967296LL, true, nullptr},
  };
  for (const auto& c : cases) {
    cmd->Parameter(0).SetInt32(c.i32);
    cmd->Parameter(1).SetInt64(c.i64);
    cmd->Parameter(2).SetBoolean(c.b);
    cmd->Parameter(3).SetJson(c.j);
    // The in-out text holds a two-byte UTF-8 character; the server appends "!".
    cmd->Parameter(8).SetText("in\xC3\xA9");
    cmd->Execute();
    EXPECT_EQ(cmd->Parameter(4).GetInt32(), c.i32);
    EXPECT_EQ(cmd->Parameter(5).GetInt64(), c.i64);
    EXPECT_EQ(cmd->Parameter(6).GetBoolean(), !c.b);
    EXPECT_EQ(cmd->Parameter(7).GetJson(), c.j);
    EXPECT_EQ(cmd->Parameter(8).GetText(), "in\xC3\xA9!");
    EXPECT_EQ(cmd->Parameter(9).GetText(), c.j.is_null() ? "null json" : "json");
  }
}

TEST(Loopback, StreamsUpAndDown) {
  LoopbackServer server;
  auto conn = RemoteConnection::Open(server.Properties());
  auto up = Prepared(*conn, "Test.Upload");
  auto down = Prepared(*conn, "Test.Download");
  // Sizes around 65536 and up to 100,000,000 bytes; PatternStream and CheckPattern keep none of
  // them in memory.
  for (int64_t size : {0LL, 10LL, 65535LL, 65536LL, 70000LL, 100000000LL}) {
    PatternStream source(size);
    // The source lives on the stack and must outlive Execute.
    up->Parameter(0).SetStream(&source, false);
    up->Execute();
    EXPECT_TRUE(up->Parameter(2).GetBoolean()) << size;
    EXPECT_EQ(up->Parameter(1).GetInt64(), size);

    down->Parameter(0).SetInt64(size);
    down->Execute();
    // TakeStream hands the result stream to the test, which reads it after Execute returned.
    std::unique_ptr<TStream> result = down->Parameter(1).TakeStream();
    ASSERT_TRUE(result);
    EXPECT_EQ(CheckPattern(*result), size);
  }
}

TEST(Loopback, TwoCallbacksBeforeTheResultAndErrorsAfterThem) {
  LoopbackServer server;
  auto conn = RemoteConnection::Open(server.Properties());
  auto cmd = Prepared(*conn, "Test.Callbacks");
  auto cb = std::make_shared<Answer>();
  cmd->Parameter(0).SetCallback(cb);
  cmd->Parameter(1).SetBoolean(false);
  cmd->Execute();
  EXPECT_EQ(cmd->Parameter(2).GetText(), "got 1+got 2");
  ASSERT_EQ(cb->seen.size(), 2u);
  EXPECT_EQ(cb->seen[0], "first");
  EXPECT_EQ(cb->seen[1], nlohmann::json::parse("[1,\"second\"]"));

  // With Fail set, the method throws after both callbacks, and the client sees the method's own
  // message.
  cmd->Parameter(1).SetBoolean(true);
  try {
    cmd->Execute();
    FAIL();
  } catch (const RemoteError& e) {
    EXPECT_EQ(std::string(e.what()), "failed after two callbacks");
  }
  auto failing = Prepared(*conn, "Test.CallbackError");
  failing->Parameter(0).SetCallback(std::make_shared<Failing>());
  // The callback's error is handled at the server, so Execute returns normally with the text
  // result.
  failing->Execute();
  EXPECT_EQ(failing->Parameter(1).GetText(), "client said: user said no");
  cmd->Parameter(1).SetBoolean(false);
  cmd->Execute();  // the session is still in step
  // The failing run's two callbacks took answers 3 and 4 from the same Answer object, so this run
  // gets 5 and 6.
  EXPECT_EQ(cmd->Parameter(2).GetText(), "got 5+got 6");
}

// The server asks for the next piece of an upload ahead: callbacks in
// between, and a method that stops reading early, keep the session in step.
TEST(Loopback, UploadPiecesAskedAheadAmongCallbacks) {
  LoopbackServer server;
  auto conn = RemoteConnection::Open(server.Properties());
  auto up = Prepared(*conn, "Test.UploadWithProgress");
  // 2^40 is far above the stream size, so everything is read; 700000 makes the method stop with
  // over two million bytes unread.
  for (int64_t limit : {int64_t(1) << 40, int64_t(700000)}) {
    PatternStream source(3000000);
    auto cb = std::make_shared<Answer>();
    up->Parameter(0).SetStream(&source, false);
    up->Parameter(1).SetInt64(limit);
    up->Parameter(2).SetCallback(cb);
    up->Execute();
    // Seven chunks of 100003 bytes give 700,021, the first whole-chunk total at or above 700,000;
    // six give only 600,018.
    const int64_t expected = limit > 3000000 ? 3000000 : 700021;  // whole chunks of 100003 bytes
    EXPECT_EQ(up->Parameter(3).GetInt64(), expected);
    ASSERT_FALSE(cb->seen.empty());
    EXPECT_EQ(cb->seen.back(), expected);
  }
  // An echo on the same connection after the early stop shows that the unread upload left the
  // session in step.
  auto echo = Prepared(*conn, "Test.EchoText");
  echo->Parameter(0).SetText("still in step");
  echo->Execute();
  EXPECT_EQ(echo->Parameter(1).GetText(), "still in step");
}

TEST(Loopback, UnknownMethodIsAnErrorAnswer) {
  LoopbackServer server;
  auto conn = RemoteConnection::Open(server.Properties());
  auto cmd = conn->CreateCommand();
  // No command type is set; Prepare rejects the unknown name and the error message names it.
  cmd->SetText("TServerMethods.Nope");
  try {
    cmd->Prepare();
    FAIL();
  } catch (const RemoteError& e) {
    EXPECT_NE(std::string(e.what()).find("TServerMethods.Nope"), std::string::npos);
  }
  auto echo = Prepared(*conn, "Test.EchoText");
  echo->Parameter(0).SetText("still here");
  echo->Execute();
  EXPECT_EQ(echo->Parameter(1).GetText(), "still here");
}

TEST(Loopback, ReadGuardFires) {
  LoopbackServer server;
  // A 200 ms read guard against a method that sleeps 1500 ms.
  auto conn = RemoteConnection::Open(server.Properties({{"CommunicationTimeout", "200"}}));
  auto cmd = Prepared(*conn, "Test.Sleep");
  cmd->Parameter(0).SetInt32(1500);
  try {
    cmd->Execute();
    FAIL();
  } catch (const RemoteError& e) {
    EXPECT_EQ(std::string(e.what()), "Communication timeout error");
    // A guard timeout carries code 0.
    EXPECT_EQ(e.Code(), 0);
  }
}

TEST(Loopback, PasswordIsChecked) {
  ServerOptions options;
  // Accepts only the exact password the client sent.
  options.checkPassword = [](const std::string& sent) { return sent == "secret"; };
  LoopbackServer server(options);
  EXPECT_TRUE(RemoteConnection::Open(server.Properties())->IsOpen());
  RemoteProperties wrong = server.Properties();
  // Only the password property changes; the rest of the properties stay as they were.
  for (auto& [k, v] : wrong) {
    if (k == "SLAuthenticationPassword") v = "guess";
  }
  try {
    RemoteConnection::Open(wrong);
    FAIL();
  } catch (const RemoteError& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos);
  }
}

TEST(Loopback, RefusedConnectionIsTheSocketError) {
  int port;
  {
    // The probe takes a free port and releases it at the end of the block, so Open then connects
    // to a port with no listener.
    platform::TcpAcceptor probe;
    ASSERT_TRUE(probe.Listen("127.0.0.1", 0, nullptr));
    port = probe.LocalPort();
  }
  try {
    RemoteConnection::Open({{"DriverName", "Skylark"}, {"HostName", "127.0.0.1"}, {"Port", std::to_string(port)}});
    FAIL();
  } catch (const platform::ESocketError& e) {
    EXPECT_EQ(e.TypeName(), "ESocketError");
  }
}

// A server that answers the greeting, connect and prepare, then hangs up
// in the middle of the execute.
TEST(Loopback, ServerClosingMidCall) {
  platform::TcpAcceptor acceptor;
  ASSERT_TRUE(acceptor.Listen("127.0.0.1", 0, nullptr));
  // Fake server on its own thread: it serves one peer with canned replies, then stops.
  std::thread fake([&] {
    acceptor.Run(
        [&](std::unique_ptr<platform::TcpChannel> peer) {
          char buf[4096];
          // Reads until the marker that ends the client's message has arrived, then writes the
          // reply.
          auto answerAfter = [&](const std::string& until, const std::string& answer) {
            std::string got;
            while (got.find(until) == std::string::npos) got.append(buf, peer->ReadSome(buf, sizeof buf));
            peer->WriteAll(answer.data(), answer.size());
          };
          answerAfter(std::string(5, '\x05'), std::string("\x06\0\0\0\0", 5));
          answerAfter("}]}", "{\"result\":[1,\"Fake\"]}");
          answerAfter("]}", "{\"result\":[{\"handle\":[1]},{\"parameters\":[1,[4,0,4,0,0,\"R\",0,0,0]]}]}");
          // The execute's answer is cut off in the middle of a token, then the connection closes.
          answerAfter("]}]}", "{\"result\":[{\"da");
          peer->Close();
          // Stop ends acceptor.Run so that fake can be joined.
          acceptor.Stop();
        },
        false);
  });
  auto conn = RemoteConnection::Open(
      {{"DriverName", "Skylark"}, {"HostName", "127.0.0.1"}, {"Port", std::to_string(acceptor.LocalPort())}});
  // Prepare succeeds on the fake's canned reply; only Execute meets the dropped connection.
  auto cmd = Prepared(*conn, "TServerMethods.X");
  try {
    cmd->Execute();
    ADD_FAILURE();
  } catch (const platform::EConnectionClosed& e) {
    EXPECT_EQ(std::string(e.what()), "Connection Closed Gracefully.");
    EXPECT_EQ(e.TypeName(), "EConnClosedGracefully");
  }
  fake.join();
}

}  // namespace
