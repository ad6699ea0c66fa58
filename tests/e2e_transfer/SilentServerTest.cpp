// The client against servers (in this process, on 127.0.0.1) that go silent,
// keep talking, or send more than they announce: the connect phase and an
// idle session end within their limits, a server that keeps reporting is
// not cut short, and content or text without a bound fails with a clear
// error instead of filling memory or the disk.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "client/RAClientBase.h"
#include "common/Stream.h"
#include "platform/Tcp.h"
#include "server/ConnectionMethods.h"
#include "tests/e2e_transfer/TransferTestSupport.h"
#include "tests/proxy/LoopbackFixture.h"

namespace transfertest {
namespace {

using json = nlohmann::json;
using testsupport::Lines;

// Holds the handlers that play a silent server until the test ends (at most
// a minute, so a broken test cannot hang).
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A peer that accepts connections and says nothing (Mute), answers the
// greeting and then nothing (Greet), or after the greeting sends a blank now
// and then, never a whole answer (Trickle), until the client goes.
class QuietPeer {
 public:
  enum Mode { Mute, Greet, Trickle };
  explicit QuietPeer(Mode mode) {
    std::string error;
    EXPECT_TRUE(acceptor_.Listen("127.0.0.1", 0, &error)) << error;
    thread_ = std::thread([this, mode] {
      acceptor_.Run(
          [this, mode](std::unique_ptr<platform::TcpChannel> channel) {
            if (mode != Mute) AnswerGreeting(*channel);
            if (mode == Trickle) SendBlanks(*channel);
            held_.push_back(std::move(channel));
          },
          false);
    });
  }
  ~QuietPeer() {
    acceptor_.Stop();
    thread_.join();
  }
  int Port() const { return acceptor_.LocalPort(); }

 private:
  static void AnswerGreeting(platform::TcpChannel& channel) {
    char greeting[5];
    size_t got = 0;
    try {
      while (got < sizeof greeting) got += channel.ReadSome(greeting + got, sizeof greeting - got);
      const unsigned char noFilters[5] = {0x06, 0, 0, 0, 0};
      channel.WriteAll(noFilters, sizeof noFilters);
    } catch (const std::exception&) {
    }
  }
  // Until the client closes the connection (a minute at most).
  static void SendBlanks(platform::TcpChannel& channel) {
    try {
      for (int i = 0; i < 300; ++i) {
        channel.WriteAll(" ", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    } catch (const std::exception&) {
    }
  }
  platform::TcpAcceptor acceptor_;
  std::thread thread_;
  std::vector<std::unique_ptr<platform::TcpChannel>> held_;
};

// Endless bytes, as /dev/zero would give.
class EndlessStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    std::memset(buffer, 'z', static_cast<size_t>(count));
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }
};

class Files : public IFileListener {
 public:
  bool Overwrite(const std::string&, TDateTime, int64_t, TDateTime, int64_t) override { return true; }
  void PreCopy(const std::string&, const std::string&, const std::string& Name, int64_t Size) override {
    announced.push_back(Name + " " + std::to_string(Size));
  }
  int32_t BytesCopied(const std::string&, const std::string&, const std::string&, int64_t, int64_t,
                      TStream*) override {
    return copycode::kGoOnQuietly;
  }
  bool ContinueOnError(const std::string& Name, const std::string& Message) override {
    errors.push_back(Name + ": " + Message);
    return true;
  }
  void Deleted(const std::string&, const std::string&) override {}
  std::vector<std::string> announced, errors;
};

class Progress : public IProgressListener {
 public:
  void OnOutput(int32_t, const std::string& Text) override { lines.push_back(Text); }
  void OnCompleted() override { completed = true; }
  bool IsCancelled() override { return false; }
  std::vector<std::string> lines;
  bool completed = false;
};

class SilentServerTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallFileMethods(table_, scratch_.path()); }
  void TearDown() override {
    client_.reset();
    gate_.Open();
    server_.reset();
  }
  void Start() { server_ = std::make_unique<testsupport::LoopbackServer>(table_); }
  // A client of port with the given limits, not connected yet.
  std::unique_ptr<TRAClient> Client(int port, int64_t idleMs = 0, int64_t unsizedBytes = 0) {
    auto client = LoopbackClient("silent", port, home_.Sub("sysroot"));
    ra::TSessionLimits limits;
    limits.IdleMs = idleMs;
    limits.UnsizedDownloadBytes = unsizedBytes;
    client->SetSessionLimits(limits);
    client->SetConnectTimeLimit(1);
    return client;
  }
  // The method answers nothing until the test ends.
  void Silent(const std::string& method) {
    srv::RegisterCatalogueMethod(table_, method, [this](MethodCall&) { gate_.Wait(); });
  }
  testsupport::RunResult Program(const std::vector<std::string>& args,
                                 std::map<std::string, std::string> env = {}) {
    testsupport::RunOptions options;
    options.env = {{"HOME", home_.path()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", ""},
                   {"QWSAppDataBaseDir", ""}, {"QWSPROFILESDIR", ""}, {"QWS", ""}, {"USERNAME", "tester"},
                   {"LC_ALL", "C"}, {"LANG", ""}};
    options.env.insert(env.begin(), env.end());
    options.cwd = home_.path();
    options.timeoutMs = 60000;  // only a hang gets near this
    return testsupport::Run(TD_CLIENT_EXE, args, options);
  }
  // Saves profile "p" for 127.0.0.1:port.
  void MakeProfile(int port) {
    testsupport::RunResult r = Program({"-l", "-h127.0.0.1", "-p" + std::to_string(port), "-mLinux64", "-pw",
                                        "-s" + home_.Sub("sysroot"), "p"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  std::vector<std::string> FailedConnection(int port) const {
    const std::string p = std::to_string(port);
    return {"Error: E0003 Connection to '127.0.0.1' on port " + p + " failed",
            "Error: E0003 Please make sure that 'Tandem Server' is running on the host machine and is configured "
            "to use port " + p};
  }
  static std::vector<std::string> Tail(const std::string& out, size_t n) {
    std::vector<std::string> lines = Lines(out);
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
    return lines;
  }

  testsupport::TempDir scratch_;
  testsupport::TempDir home_;
  MethodTable table_;
  Gate gate_;
  std::unique_ptr<testsupport::LoopbackServer> server_;
  std::unique_ptr<TRAClient> client_;
};

// Silent before the greeting, after it, trickling blanks, and after the
// connect answer: each ends the connect phase, as a whole, with the
// failed-connection lines, not retried.
TEST_F(SilentServerTest, ConnectPhaseEndsWithinItsLimit) {
  QuietPeer mute(QuietPeer::Mute);
  QuietPeer greeter(QuietPeer::Greet);
  QuietPeer trickler(QuietPeer::Trickle);
  Silent("VerifyPlatform");
  Start();
  for (int port : {mute.Port(), greeter.Port(), trickler.Port(), server_->Port()}) {
    SCOPED_TRACE(port);
    client_ = Client(port, 1000);
    EXPECT_FALSE(client_->Connect(nullptr));
    EXPECT_EQ(client_->GetLastErrNo(), 3);
    EXPECT_EQ(client_->GetLastError(), "");
    EXPECT_FALSE(client_->IsConnected());
    client_.reset();

    MakeProfile(port);
    testsupport::RunResult r = Program({"-t1", "-v", "p"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(Tail(r.out, 2), FailedConnection(port)) << r.out;
    EXPECT_EQ(r.out.find("Retry... "), std::string::npos) << r.out;
  }
}

// Once connected, a server silent for the idle limit ends the operation and
// the session: its late answer is never taken for a later call's, which
// fails at once.
TEST_F(SilentServerTest, IdleServerEndsTheSession) {
  Silent("ListFilesEx");
  Start();
  MakeProfile(server_->Port());
  testsupport::RunResult r = Program({"-g=/sdk/*", "p"}, {{"TDCLIENT_IDLE_TIMEOUT", "1"}});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  std::vector<std::string> errors = LinesStartingWith(r.out, "Error: ");
  EXPECT_EQ(errors, std::vector<std::string>{
                        "Error: E0009 The server sent nothing for 1 seconds; the connection is closed"})
      << r.out;
  TearDown();

  Gate late;
  auto calls = std::make_shared<int>(0);
  srv::RegisterCatalogueMethod(table_, "ListFilesEx", [&late, calls](MethodCall& call) {
    if ((*calls)++ == 0) late.Wait();
    call.SetJson(3, json::array({"\\sdk"}));
  });
  Start();
  client_ = Client(server_->Port(), 1000);
  ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
  EXPECT_FALSE(client_->GetFiles("\\sdk", true, "*", nullptr, nullptr));
  EXPECT_EQ(client_->GetLastErrNo(), 9);
  EXPECT_EQ(client_->GetLastError(), "The server sent nothing for 1 seconds; the connection is closed");
  late.Open();  // the first answer comes now, too late
  EXPECT_FALSE(client_->GetFiles("\\sdk", true, "*", nullptr, nullptr));
  EXPECT_EQ(client_->GetLastError(), "The server sent nothing for 1 seconds; the connection is closed");
  client_.reset();
  server_.reset();
}

TEST_F(SilentServerTest, BadLimitValuesAreRefusedByName) {
  Start();
  MakeProfile(server_->Port());
  struct {
    const char* variable;
    const char* value;
  } cases[] = {{"TDCLIENT_IDLE_TIMEOUT", "abc"}, {"TDCLIENT_IDLE_TIMEOUT", "-5"},
               {"TDCLIENT_IDLE_TIMEOUT", "99999999999999999999"}, {"TDCLIENT_UNSIZED_DOWNLOAD_MB", "1.5"}};
  for (const auto& c : cases) {
    testsupport::RunResult r = Program({"p"}, {{c.variable, c.value}});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(Tail(r.out, 1), std::vector<std::string>{std::string("Error: E0003 Invalid value of ") + c.variable +
                                                       ": '" + c.value + "' (a whole number from 0 up expected)"})
        << r.out;
  }
  // 0 means no limit.
  EXPECT_EQ(Program({"p"}, {{"TDCLIENT_IDLE_TIMEOUT", "0"}}).exitCode, 0);
}

// A long remote operation that keeps reporting outlives the idle limit.
TEST_F(SilentServerTest, ServerThatKeepsTalkingIsNotCut) {
  srv::RegisterCatalogueMethod(table_, "Run", [](MethodCall& call) {
    for (int i = 0; i < 12; ++i) {
      call.Callback(9, json::array({4, "line " + std::to_string(i)}));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    call.Callback(9, json::array({3}));
    call.SetInt32(7, 42);
    call.SetText(8, "");
    call.SetBool(10, true);
  });
  Start();
  client_ = Client(server_->Port(), 1000);
  ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
  auto progress = std::make_shared<Progress>();
  int32_t pid = 0;
  std::string commandFile;
  EXPECT_TRUE(client_->Run("\\bin", "long", "", "", nullptr, "", "", pid, commandFile, progress))
      << client_->GetLastError();
  EXPECT_EQ(pid, 42);
  EXPECT_EQ(progress->lines.size(), 12u);
  EXPECT_TRUE(progress->completed);
}

json Listing(const std::vector<std::pair<std::string, std::string>>& files) {
  json listing = json::array({"\\sdk"});
  for (const auto& [name, size] : files) {
    for (const json& field : json{name, "32", "738000", "0", size, ""}) listing.push_back(field);
  }
  return listing;
}

// A file announced as empty or of unknown size that never ends fails alone
// at the cap; small content of no announced size still arrives.
TEST_F(SilentServerTest, EndlessContentOfUnannouncedSizeFailsThatFileOnly) {
  for (const char* claimed : {"0", "-1"}) {
    SCOPED_TRACE(claimed);
    const int64_t size = std::stoll(claimed);
    srv::RegisterCatalogueMethod(table_, "ListFilesEx", [claimed](MethodCall& call) {
      call.SetJson(3, Listing({{"endless.h", claimed}, {"small.h", claimed}, {"fine.h", "3"}}));
    });
    srv::RegisterCatalogueMethod(table_, "GetFile", [size](MethodCall& call) {
      const std::string path = call.Text(0);
      call.SetInt64(3, path.find("fine") != std::string::npos ? 3 : size);
      if (path.find("endless") != std::string::npos) call.SetStream(5, std::make_unique<EndlessStream>());
      else call.SetStream(5, std::make_unique<TMemoryStream>(std::string("abc")));
    });
    Start();
    client_ = Client(server_->Port(), 0, 1 << 20);
    ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
    auto files = std::make_shared<Files>();
    EXPECT_TRUE(client_->GetFiles("\\sdk", false, "*", nullptr, files)) << client_->GetLastError();
    EXPECT_EQ(files->errors, std::vector<std::string>{"endless.h: Content of unannounced size exceeds the limit of "
                                                      "1 MiB (TDCLIENT_UNSIZED_DOWNLOAD_MB) for file: \\sdk\\endless.h"});
    EXPECT_FALSE(Exists(home_.Sub("sysroot/sdk/endless.h")));
    EXPECT_EQ(testsupport::ReadFile(home_.Sub("sysroot/sdk/small.h")), "abc");
    EXPECT_EQ(testsupport::ReadFile(home_.Sub("sysroot/sdk/fine.h")), "abc");
    // Without a listener the file fails the operation.
    testsupport::WriteFile(home_.Sub("sysroot/sdk/small.h"), "changed");
    EXPECT_FALSE(client_->GetFiles("\\sdk", false, "*", nullptr, nullptr));
    EXPECT_EQ(client_->GetLastErrNo(), 9);
    TearDown();
  }
  // Through the program: W0014 with -v, counted against -e.
  Start();
  MakeProfile(server_->Port());
  testsupport::RunResult r = Program({"-v", "-e2", "-g=/sdk/*", "p"}, {{"TDCLIENT_UNSIZED_DOWNLOAD_MB", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "Warning: W0014 "),
            std::vector<std::string>{"Warning: W0014 Cannot copy file: endless.h (Content of unannounced size exceeds "
                                     "the limit of 1 MiB (TDCLIENT_UNSIZED_DOWNLOAD_MB) for file: \\sdk\\endless.h)"})
      << r.out;
  r = Program({"-v", "-e1", "-g=/sdk/*", "p"}, {{"TDCLIENT_UNSIZED_DOWNLOAD_MB", "1"}});
  EXPECT_EQ(r.exitCode, 1) << r.out;
}

// A text result in pieces that passes the transport's string limit.
TEST_F(SilentServerTest, EndlessResultTextIsRefused) {
  srv::RegisterCatalogueMethod(table_, "GetSymLinkTargetPath", [](MethodCall& call) {
    call.SetText(1, std::string((32u << 20) + 2, 'a'));
    call.SetBool(2, true);
  });
  Start();
  client_ = Client(server_->Port());
  ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
  EXPECT_FALSE(client_->GetFrameworkFiles("\\sdk\\Frameworks", "Foo", false, nullptr, nullptr));
  EXPECT_EQ(client_->GetLastErrNo(), 9);
  EXPECT_EQ(client_->GetLastError(), "Text too long in parameter 1");
}

// An unsafe name among good ones fails only its entry: W0014 with -v,
// counted against -e, the rest of the listing fetched and counted.
TEST_F(SilentServerTest, UnusableNameCountsAgainstTheErrorLimit) {
  srv::RegisterCatalogueMethod(table_, "ListFilesEx", [](MethodCall& call) {
    call.SetJson(3, Listing({{"a.h", "3"}, {"..", "3"}, {"b.h", "3"}}));
  });
  srv::RegisterCatalogueMethod(table_, "GetFile", [](MethodCall& call) {
    call.SetInt64(3, 3);
    call.SetStream(5, std::make_unique<TMemoryStream>(std::string("abc")));
  });
  Start();
  MakeProfile(server_->Port());
  testsupport::RunResult r = Program({"-v", "-e2", "-g=/sdk/*", "p"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Tail(r.out, 4), (std::vector<std::string>{"Copying... a.h",
                                                      "Warning: W0014 Cannot copy file: .. (Invalid file name "
                                                      "refused: \"..\")",
                                                      "Copying... b.h", "Total file(s) copied: 2 file(s)  6 bytes"}))
      << r.out;
  r = Program({"-e1", "-g=/sdk/*", "p"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "Error: E0009 "),
            std::vector<std::string>{"Error: E0009 Invalid file name refused: \"..\""})
      << r.out;
}

// Sizes past 2 GiB reach the listener and the totals unchanged: both files
// are counted when announced and taken back whole when they arrive short.
TEST_F(SilentServerTest, SizesPast2GiBReachTheTotals) {
  srv::RegisterCatalogueMethod(table_, "ListFilesEx", [](MethodCall& call) {
    call.SetJson(3, Listing({{"a.bin", "2147483653"}, {"b.bin", "3221225472"}}));
  });
  srv::RegisterCatalogueMethod(table_, "GetFile", [](MethodCall& call) {
    call.SetInt64(3, call.Int64(3));
    call.SetStream(5, std::make_unique<TMemoryStream>(std::string("cut short")));
  });
  Start();
  client_ = Client(server_->Port());
  ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
  auto files = std::make_shared<Files>();
  EXPECT_TRUE(client_->GetFiles("\\sdk", false, "*", nullptr, files)) << client_->GetLastError();
  EXPECT_EQ(files->announced, (std::vector<std::string>{"a.bin 2147483653", "b.bin 3221225472"}));
  EXPECT_EQ(files->errors.size(), 2u);  // what arrived is short of the size
  client_.reset();

  MakeProfile(server_->Port());
  testsupport::RunResult r = Program({"-e5", "-g=/sdk/*", "p"});
  EXPECT_EQ(Tail(r.out, 1), std::vector<std::string>{"Total file(s) copied: 0 file(s)  0 bytes"})
      << r.out;
}

}  // namespace
}  // namespace transfertest
