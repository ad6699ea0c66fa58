// What a server owes to everyone else while one client misbehaves: a cap on
// sessions, a deadline and a size limit for logging in, an end to idle
// sessions, a wait after wrong passwords, a bounded JSON depth, and log lines
// that are short, printable and never hold a login value.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Tcp.h"
#include "server/LogQueue.h"
#include "server/LoginThrottle.h"
#include "server/MethodTable.h"
#include "server/ServerTransport.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"
#include "transport/RowBuffer.h"

namespace {

const std::string kGreeting(5, '\x05');
const std::string kConnect = "{\"method\":\"connect\",\"params\":[{}]}";

// A server with one method taking JSON, its log kept for the test.
struct LimitedServer {
  explicit LimitedServer(ServerOptions options) {
    table.Register("Test.Json", {{"J", ParamKind::Json, Dir::In}, {"", ParamKind::Int32, Dir::Result}},
                   [](MethodCall& c) { c.SetInt32(1, static_cast<int32_t>(c.Json(0).size())); });
    options.address = "127.0.0.1";
    options.port = 0;
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(line);
    };
    transport = std::make_unique<ServerTransport>(table, options);
    EXPECT_TRUE(transport->Listen(nullptr));
    thread = std::thread([this] { transport->Run(false); });
  }
  ~LimitedServer() {
    transport->Stop();
    thread.join();
  }
  RemoteProperties Properties(const std::string& password = "") const {
    return {{"DriverName", "Skylark"}, {"HostName", "127.0.0.1"}, {"Port", std::to_string(transport->Port())},
            {"SLAuthenticationPassword", password}};
  }
  bool Serves(const std::string& password = "") {
    auto conn = RemoteConnection::Open(Properties(password));
    auto cmd = conn->CreateCommand();
    cmd->SetText("Test.Json");
    cmd->Prepare();
    cmd->Parameter(0).SetJson(nlohmann::json::array({1, 2, 3}));
    cmd->Execute();
    return cmd->Parameter(1).GetInt32() == 3;
  }
  // The log once it holds a line with needle (a session logs as it ends,
  // which may come after its peer saw the connection close).
  std::string LogWith(const std::string& needle) {
    for (int i = 0; i < 200 && Log().find(needle) == std::string::npos; ++i) platform::SleepMs(25);
    return Log();
  }
  std::string Log() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    return all;
  }

  MethodTable table;
  std::unique_ptr<ServerTransport> transport;
  std::thread thread;
  std::mutex mutex;
  std::vector<std::string> log;
};

// A raw peer: sends bytes, then reads until the server closes. A guard of
// 30 s only keeps a broken server from hanging the test.
struct Peer {
  explicit Peer(int port) { tcp.Connect("127.0.0.1", port, false); }
  void Send(const std::string& bytes) { tcp.WriteAll(bytes.data(), bytes.size()); }
  std::string ReadUntilClosed(bool* closed) {
    std::string got;
    char buf[4096];
    *closed = false;
    try {
      for (;;) {
        bool timedOut = false;
        size_t n = tcp.ReadSome(buf, sizeof buf, 30000, &timedOut);
        if (timedOut) return got;
        got.append(buf, n);
      }
    } catch (const platform::EConnectionClosed&) {
      *closed = true;
    } catch (const platform::ESocketError&) {
      *closed = true;
    }
    return got;
  }
  platform::TcpChannel tcp;
};

TEST(SessionLimits, ConnectionsPastTheCapAreClosedAndTheServerGoesOn) {
  ServerOptions options;
  options.maxConnections = 2;
  LimitedServer server(options);
  auto first = std::make_unique<Peer>(server.transport->Port());
  auto second = std::make_unique<Peer>(server.transport->Port());
  first->Send(kGreeting);
  second->Send(kGreeting);
  Peer third(server.transport->Port());
  bool closed = false;
  third.ReadUntilClosed(&closed);
  EXPECT_TRUE(closed);
  first.reset();
  second.reset();
  bool served = false;  // the freed places are taken again once their sessions ended
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    try {
      served = server.Serves();
    } catch (const std::exception&) {
      platform::SleepMs(50);
    }
  }
  EXPECT_TRUE(served);
  EXPECT_NE(server.Log().find("refused"), std::string::npos) << server.Log();
}

// With descriptors run out, connections are refused (or wait in the backlog)
// and the server goes on once some are free again.
TEST(SessionLimits, DescriptorExhaustionRefusesConnectionsAndTheServerGoesOn) {
#ifdef TD_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to report";
#endif
  ServerOptions options;
  options.maxConnections = 1000;
  LimitedServer server(options);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  int open = 0;  // the highest descriptor in use now
  for (int fd = 0; fd < 4096; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) open = fd;
  }
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(open + 96);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 200; ++i) {  // each takes a few descriptors here and one in the server
    try {
      peers.push_back(std::make_unique<Peer>(server.transport->Port()));
      peers.back()->Send(kGreeting);
    } catch (const std::exception&) {
      break;  // this side ran out first
    }
  }
  EXPECT_GT(peers.size(), 5u);
  EXPECT_LT(peers.size(), 200u) << "the descriptors never ran out";
  peers.clear();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    try {
      served = server.Serves();
    } catch (const std::exception&) {
      platform::SleepMs(50);
    }
  }
  EXPECT_TRUE(served);
}

// Each case ends the connection without an answer and leaves the server serving.
TEST(SessionLimits, LoginIsBoundedInTimeAndSize) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"silent after connecting", ""},
      {"greeting, then nothing", kGreeting},
      {"connect message trickling", kGreeting + "{\"method\":\"conn"},
      {"connect message of 1 MiB",
       kGreeting + "{\"method\":\"connect\",\"params\":[{\"P\":\"" + std::string(1 << 20, 'x') + "\"}]}"},
  };
  ServerOptions options;
  options.connectTimeoutMs = 300;
  LimitedServer server(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(server.transport->Port());
    try {
      peer.Send(c.bytes);
    } catch (const platform::ESocketError&) {
      // the server closed while the rest was on its way
    }
    bool closed = false;
    std::string answer = peer.ReadUntilClosed(&closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.find("result"), std::string::npos) << answer.substr(0, 200);
    EXPECT_TRUE(server.Serves());
  }
}

TEST(SessionLimits, IdleSessionsEnd) {
  ServerOptions options;
  options.idleTimeoutMs = 300;
  LimitedServer server(options);
  Peer peer(server.transport->Port());
  peer.Send(kGreeting + kConnect);
  bool closed = false;
  std::string answer = peer.ReadUntilClosed(&closed);
  EXPECT_NE(answer.find("result"), std::string::npos) << answer;  // logged in, then idle
  EXPECT_TRUE(closed);
  EXPECT_NE(server.LogWith("in time").find("in time"), std::string::npos) << server.Log();
}

TEST(SessionLimits, WrongPasswordsMakeTheirAddressWait) {
  ServerOptions options;
  options.checkPassword = [](const std::string& sent) { return sent == "right"; };
  options.loginThrottle = std::make_shared<LoginThrottle>(1, 600000);  // one free mistake, then ten minutes
  LimitedServer server(options);
  EXPECT_THROW(server.Serves("typo"), RemoteError);
  EXPECT_TRUE(server.Serves("right"));  // a single mistake costs nothing
  EXPECT_THROW(server.Serves("guess1"), RemoteError);
  EXPECT_THROW(server.Serves("guess2"), RemoteError);
  try {
    server.Serves("right");  // refused unchecked while the address waits
    FAIL() << "the right password was checked while its address had to wait";
  } catch (const RemoteError& e) {
    EXPECT_NE(std::string(e.what()).find("try again"), std::string::npos) << e.what();
  }
}

TEST(SessionLimits, LoginThrottleGrowsPerAddressAndForgetsOnSuccess) {
  LoginThrottle throttle(2, 100000, 400000);
  EXPECT_EQ(throttle.WaitFor("10.0.0.1"), 0);
  throttle.Failed("10.0.0.1");
  throttle.Failed("10.0.0.1");
  EXPECT_EQ(throttle.WaitFor("10.0.0.1"), 0);  // two free failures
  int64_t previous = 0;
  for (int i = 0; i < 5; ++i) {
    throttle.Failed("10.0.0.1");
    int64_t wait = throttle.WaitFor("10.0.0.1");
    EXPECT_GT(wait, previous == 400000 ? 300000 : previous);  // grows, up to the ceiling
    EXPECT_LE(wait, 400000);
    previous = wait > 350000 ? 400000 : wait;
  }
  EXPECT_EQ(throttle.WaitFor("10.0.0.2"), 0);  // another address is not held up
  throttle.Succeeded("10.0.0.1");
  EXPECT_EQ(throttle.WaitFor("10.0.0.1"), 0);
  struct {
    const char* peer;
    const char* host;
  } hosts[] = {{"127.0.0.1:5000", "127.0.0.1"}, {"::1:5000", "::1"}, {"[::1]:5000", "::1"}, {"h", "h"}};
  for (const auto& h : hosts) EXPECT_EQ(LoginThrottle::HostOf(h.peer), h.host);
}

TEST(SessionLimits, DeepJsonIsAnErrorAnswerAndTheSessionGoesOn) {
  LimitedServer server(ServerOptions{});
  std::string row;
  row::PutJson(row, std::string(30000, '[') + std::string(30000, ']'));
  Peer peer(server.transport->Port());
  peer.Send(kGreeting + kConnect + "{\"method\":\"prepare\",\"params\":[-1,false,\"T\",\"Test.Json\"]}" +
            "{\"method\":\"execute\",\"params\":[{\"handle\":[1]},{\"data\":[" + std::to_string(row.size()) + "," +
            row + "]}]}" + "{\"method\":\"disconnect\",\"params\":[1]}");
  bool closed = false;
  std::string answer = peer.ReadUntilClosed(&closed);
  EXPECT_NE(answer.find("\"error\""), std::string::npos) << answer.substr(0, 300);
  EXPECT_TRUE(server.Serves());
}

TEST(SessionLimits, ProtocolErrorsLogAShortExcerptWithoutTheLogin) {
  LimitedServer server(ServerOptions{});
  Peer peer(server.transport->Port());
  peer.Send(kGreeting + "{\"method\":\"connect\",\"params\":[{\"SLAuthenticationPassword\":\"Sesame-4411\"," +
            std::string(20000, '\x01') + "}]}");
  bool closed = false;
  peer.ReadUntilClosed(&closed);
  EXPECT_TRUE(server.Serves());
  std::string log = server.LogWith("ended");
  ASSERT_NE(log.find("ended"), std::string::npos);
  EXPECT_EQ(log.find("Sesame"), std::string::npos) << log;
  EXPECT_LT(log.size(), 1000u) << log;
  for (char c : log) EXPECT_TRUE(c == '\n' || (c >= 32 && c < 127)) << static_cast<int>(c);
}

TEST(SessionLimits, LoggingNeverWaitsForAStalledWriter) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::vector<std::string> written;
  {
    LogQueue queue([&](const std::string& line) {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait(lock, [&] { return release; });  // stalled until the test lets go
      written.push_back(line);
    }, 10);
    for (int i = 0; i < 1000; ++i) queue.Add("line " + std::to_string(i));  // returns although nothing is written
    {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
    }
    released.notify_all();
  }  // the queue is drained on destruction
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.front(), "line 0");
  EXPECT_LE(written.size(), 12u);
  EXPECT_NE(written.back().find("dropped"), std::string::npos) << written.back();
}

TEST(SessionLimits, LogExcerptIsShortPrintableAndOneLine) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "plain text"},
      {"first line\nsecret dump", "first line"},
      {std::string("a\x01\xFF", 3), "a\\x01\\xFF"},
      {std::string(500, 'z'), std::string(200, 'z') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(LogExcerpt(c.in), c.out);
}

}  // namespace
