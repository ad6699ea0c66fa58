// Malformed and hostile clients end their own connection, never the server,
// and the real tdserver program serves DirExists and checks its password.
#include <gtest/gtest.h>

#include <thread>

#include "platform/Tcp.h"
#include "server/MethodTable.h"
#include "server/ServerTransport.h"
#include "tests/support/TestSupport.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"

namespace {

// Sent first on every connection here; the cases that omit these five bytes or put other bytes in
// their place test how the server handles a wrong opening.
const std::string kGreeting(5, '\x05');
const std::string kConnect = "{\"method\":\"connect\",\"params\":[{}]}";
// Prepares Test.Len; the execute messages built by Execute name handle 1, so they follow this
// prepare as the connection's first command.
const std::string kPrepare = "{\"method\":\"prepare\",\"params\":[-1,false,\"T\",\"Test.Len\"]}";

// Builds only the start of an execute message; each case appends the row size and row bytes, or
// cuts them short on purpose to test truncated or malformed rows.
std::string Execute(const std::string& rowPart) {
  return "{\"method\":\"execute\",\"params\":[{\"handle\":[1]},{\"data\":[" + rowPart;
}

// Runs a ServerTransport on a loopback port chosen by the system, serving on a background thread,
// and keeps the server's log lines under a mutex so the test thread can read them.
struct Server {
  explicit Server(FilterList filters = {}, size_t maxCommands = 4096) {
    // Test.Len reads its in-stream to the end and returns the byte count; StillServes relies on it
    // to prove that a full execute with a stream still works after each abuse.
    table.Register("Test.Len",
                   {{"S", ParamKind::Stream, Dir::In}, {"", ParamKind::Int64, Dir::Result}}, [](MethodCall& c) {
                     char buf[4096];
                     int64_t total = 0;
                     for (int64_t n; (n = c.InStream(0).Read(buf, sizeof buf)) > 0;) total += n;
                     c.SetInt64(1, total);
                   });
    ServerOptions options;
    options.address = "127.0.0.1";
    // Port 0 lets the system pick a free port; Send and StillServes read the real one from
    // transport->Port().
    options.port = 0;
    options.bufferSize = 4096;
    // 1 << 20 is 1,048,576 bytes per row; the "huge count" cases announce far larger rows.
    options.maxRowSize = 1 << 20;
    options.filters = std::move(filters);
    options.maxCommands = maxCommands;
    // The callback runs on the server thread; the mutex guards log against the test thread, which
    // reads it in LogOnceWritten and clears it between frame cases.
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(line);
    };
    transport = std::make_unique<ServerTransport>(table, options);
    // Listen must succeed before Run starts and before any test reads Port().
    EXPECT_TRUE(transport->Listen(nullptr));
    thread = std::thread([this] { transport->Run(false); });
  }
  ~Server() {
    // Stop comes first so that Run returns and join does not wait on a thread that is still
    // serving.
    transport->Stop();
    thread.join();
  }
  // Sends bytes, then reads until the server closes (or 64 KiB arrived).
  std::string Send(const std::string& bytes, bool halfClose) {
    platform::TcpChannel peer;
    peer.Connect("127.0.0.1", transport->Port(), false);
    peer.WriteAll(bytes.data(), bytes.size());
    // Half-closing tells the server no more bytes will come, so a case whose data stops inside a
    // value meets the end of input instead of a silent wait.
    if (halfClose) peer.Shutdown();
    std::string got;
    char buf[4096];
    try {
      for (;;) {
        bool timedOut = false;
        // Each read waits at most 3000 ms; a timeout means the server neither answered nor closed,
        // and the "<timeout>" marker lets the tests fail on it.
        size_t n = peer.ReadSome(buf, sizeof buf, 3000, &timedOut);
        if (timedOut) return got + "<timeout>";
        got.append(buf, n);
      }
    } catch (const platform::EConnectionClosed&) {
    } catch (const platform::ESocketError&) {
    }
    // A closed or broken connection is the expected end, so both exceptions just end the loop and
    // what arrived so far is returned.
    return got;
  }
  bool StillServes() {
    // Opens a fresh client connection, prepares Test.Len and sends 10000 bytes as a stream; true
    // only if the server counted all of them.
    auto conn = RemoteConnection::Open({{"DriverName", "Skylark"}, {"HostName", "127.0.0.1"},
                                        {"Port", std::to_string(transport->Port())}});
    auto cmd = conn->CreateCommand();
    cmd->SetText("Test.Len");
    cmd->Prepare();
    TMemoryStream data(std::string(10000, 'd'));
    cmd->Parameter(0).SetStream(&data, false);
    cmd->Execute();
    return cmd->Parameter(1).GetInt64() == 10000;
  }
  // The log once a line arrived: the session ends after Send returns (at
  // most 10 s).
  std::vector<std::string> LogOnceWritten() {
    // 1000 tries of 10 ms bound the wait to about 10 s; the first non-empty snapshot is returned,
    // or an empty list if nothing was logged.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!log.empty()) return log;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  MethodTable table;
  std::unique_ptr<ServerTransport> transport;
  std::thread thread;
  std::mutex mutex;
  std::vector<std::string> log;
};

TEST(HostileClient, EveryAbuseEndsOnlyItsConnection) {
  Server server;
  // Greeting, connect and prepare, so cases built on it get as far as the row parser of an
  // execute.
  const std::string start = kGreeting + kConnect + kPrepare;
  struct Case {
    std::string name;
    std::string bytes;
    bool halfClose;
  } cases[] = {
      {"garbage instead of the greeting", "GET / HTTP/1.0\r\n\r\n", true},
      {"garbage after the greeting", kGreeting + "\xB7\x00garbage{{{[[[", true},
      {"call before connect", kGreeting + kPrepare, true},
      {"count larger than the data", start + Execute("100,") + "\x10\x00\x05" + "ab", true},
      {"huge count", start + Execute("99999999999,"), true},
      {"count beyond 64 bits", start + Execute("999999999999999999999999,"), true},
      {"field count larger than the row", start + Execute("3,") + "\x10\xFF\xFF]}]}", true},
      {"disconnect in the middle of a piece",
       start + Execute("6,") + "\x50\x00\x03" + "abc]}]}" + "{\"data\":[100      ,xyz", true},
      {"negative row size", start + Execute("-5,"), true},
      {"endless string", kGreeting + "{\"method\":\"" + std::string(100000, 'm'), true},
      {"deep nesting", kGreeting + kConnect + "{\"method\":\"x\",\"params\":[" + std::string(100000, '['), true},
  };
  // Each case uses its own connection to the same server; StillServes after each shows that the
  // abuse ended only that connection.
  for (const auto& c : cases) {
    std::string answer = server.Send(c.bytes, c.halfClose);
    // An answer such as an error is allowed; only a hang fails, because the server must end the
    // connection rather than wait.
    EXPECT_EQ(answer.find("<timeout>"), std::string::npos) << c.name;
    EXPECT_TRUE(server.StillServes()) << c.name;
  }
}

// Writes n as four bytes, most significant first; 1000 gives 00 00 03 E8.
std::string BigEndian32(uint32_t n) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((n >> shift) & 0xFF);
  return s;
}

// Builds the frame layout the cases use: the byte 0x0D, the payload length as four big-endian
// bytes, then the payload.
std::string Frame(const std::string& payload) {
  return "\x0D" + BigEndian32(static_cast<uint32_t>(payload.size())) + payload;
}

// With filters, broken frames end their connection with a line naming the
// fault; the server goes on serving clients that set the filters up.
TEST(HostileClient, BrokenFramesEndOnlyTheirConnection) {
  Server server(FilterList{FilterSpec{"ZLibCompression", {}}});
  const std::string answer = R"({"ZLibCompression":{"CompressMoreThan":"1024"}})";
  // The framed filter answer right after the greeting matches the server's filter list; every case
  // except "other filters" begins with it.
  const std::string start = kGreeting + "\x0D" + BigEndian32(static_cast<uint32_t>(answer.size())) + answer;
  // (64u << 20) + 1 is 67,108,865, one over the 67,108,864 limit in the expected line; the
  // cut-short frame carries 10 bytes (one byte plus the nine of {"method"); kConnect starts with
  // '{', byte 7B.
  const struct {
    std::string name;
    std::string bytes;
    std::string logged;
  } cases[] = {
      {"frame too long", start + "\x0D" + BigEndian32((64u << 20) + 1) + "{\"method\"",
       "Invalid frame: 67108865 bytes exceed the limit of 67108864"},
      {"plain bytes instead of frames", start + kConnect, "Invalid frame: byte 7B where a frame starts"},
      {"corrupt deflate data", start + Frame("\x01\x78\x01\xFF\xFF\xFF"), "Invalid frame: corrupt compressed data"},
      {"frame cut short", start + "\x0D" + BigEndian32(1000) + "\x02{\"method\"",
       "The connection ended inside a frame (10 of 1000 bytes)"},
      {"other filters", kGreeting + "\x0D" + BigEndian32(2) + "{}", "the client set up other filters than the server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Clearing first means LogOnceWritten sees only this connection's line, so the size check of
      // one holds.
      std::lock_guard<std::mutex> lock(server.mutex);
      server.log.clear();
    }
    EXPECT_EQ(server.Send(c.bytes, true).find("<timeout>"), std::string::npos);
    const std::vector<std::string> log = server.LogOnceWritten();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
  }
  // After five connections ended by broken frames, a new client is still served.
  EXPECT_TRUE(server.StillServes());
}

TEST(HostileClient, BadRowIsAnErrorAnswerAndTheSessionGoesOn) {
  Server server;
  // Sent in one burst without half-closing: the first row is malformed, the second well-formed,
  // and the final disconnect makes the server close, which ends Send's read loop.
  std::string bytes = kGreeting + kConnect + kPrepare + Execute("1,") + "\x01]}]}" + Execute("2,") + "\x20\xC0]}]}" +
                      "{\"method\":\"disconnect\",\"params\":[1]}";
  std::string answer = server.Send(bytes, false);
  EXPECT_NE(answer.find("{\"error\":{\"name\":\"TRMXError\",\"code\":2,\"message\":\"Invalid parameter row: Unexpected header\"}"),
            std::string::npos)
      << answer;
  // The second row gets its result, so the bad row earned an error answer without ending the
  // session.
  EXPECT_NE(answer.find(std::string("{\"result\":[{\"data\":[2,\xC0\x60]}]}")), std::string::npos) << answer;
}

// Commands cost the server memory and may hold open files: a connection
// keeps at most so many; closing one makes room again.
TEST(HostileClient, CommandsAreCappedPerConnection) {
  // Cap of two open commands per connection.
  Server server({}, 2);
  const std::string close1 = "{\"method\":\"command_close\",\"params\":[1]}";
  // With the cap at two, the third prepare is refused; after command_close of handle 1 the fourth
  // prepare succeeds and gets handle 3.
  std::string answer = server.Send(kGreeting + kConnect + kPrepare + kPrepare + kPrepare + close1 + kPrepare +
                                       "{\"method\":\"disconnect\",\"params\":[1]}",
                                   false);
  EXPECT_NE(answer.find("{\"handle\":[2]}"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Too many commands are open on this connection (2); close some first"), std::string::npos)
      << answer;
  EXPECT_NE(answer.find("{\"handle\":[3]}"), std::string::npos) << answer;  // after the close
  EXPECT_TRUE(server.StillServes());
}

// The real program speaks the wire: greeting, connect, a method's parameter
// list, an execution, a refusal of every other method before the client
// proved itself with SetAddress, and an error answer for a method it does
// not have.
TEST(TdServer, SpeaksTheWire) {
  // Starts the server program; when ok() is false the startup output is shown.
  testsupport::ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.startupOutput();
  auto conn = RemoteConnection::Open(
      {{"DriverName", "Skylark"}, {"HostName", "127.0.0.1"}, {"Port", std::to_string(server.port())}});
  // The connect reply carries the session's handle.
  EXPECT_GE(conn->Reply().handle, 0);
  auto cmd = conn->CreateCommand();
  // The command type marks the text as a server method name.
  cmd->SetCommandType("Skylark.ServerMethod");
  cmd->SetText("TServerMethods.DirExists");
  cmd->Prepare();
  // DirExists takes one wide-text argument and returns a boolean.
  ASSERT_EQ(cmd->ParameterCount(), 2u);
  EXPECT_EQ(cmd->Parameter(0).Kind(), RemoteValueKind::WideText);
  EXPECT_EQ(cmd->Parameter(1).Kind(), RemoteValueKind::Boolean);
  cmd->Parameter(0).SetText("no such directory");
  // The client has not yet identified itself, so Execute must throw and the message must name
  // authentication.
  try {
    cmd->Execute();
    FAIL() << "DirExists ran before SetAddress";
  } catch (const RemoteError& e) {
    EXPECT_NE(std::string(e.what()).find("Authentication required"), std::string::npos) << e.what();
  }
  auto setName = conn->CreateCommand();
  setName->SetText("TServerMethods.SetName");
  setName->Prepare();
  setName->Parameter(0).SetText("wire-test");
  // SetName runs on the same connection that just had DirExists refused.
  EXPECT_NO_THROW(setName->Execute());
  auto missing = conn->CreateCommand();
  missing->SetText("TServerMethods.NoSuchMethod");
  // An unknown method fails already at Prepare, not at Execute.
  EXPECT_THROW(missing->Prepare(), RemoteError);
}

}  // namespace
