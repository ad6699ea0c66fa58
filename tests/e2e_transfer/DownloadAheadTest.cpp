// The calls a download sends ahead, counted where they arrive: at tdserver's
// file methods (in this process, on 127.0.0.1). While the client works on a
// file, the contents of the next ones are already asked, a first window of
// them that grows over a slow link, and they run on into the next folders;
// a folder's sub-folders are listed ahead;
// an upload of a tree probes ahead; a filter or TDCLIENT_SEND_AHEAD=0 keeps
// every call in its turn; an answer sent ahead that failed is asked again
// the ordinary way, so the file still arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/RAClientBase.h"
#include "client/RADownloadAhead.h"
#include "client/RASessionLimits.h"
#include "proxy/ServerCatalogue.h"
#include "tests/e2e_transfer/TransferTestSupport.h"
#include "tests/proxy/LoopbackFixture.h"

namespace transfertest {
namespace {

using testsupport::ReadFile;

constexpr int kFiles = 40;
constexpr int kOnTheWay = static_cast<int>(TDownloadAhead::kFirstFiles);
constexpr int kMostOnTheWay = static_cast<int>(TDownloadAhead::kMaxCalls);

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// How a call is broken: the first call of a method for a path ending so.
struct BrokenCall {
  std::string method;  // catalogue name
  std::string pathEnd;
  bool raise = true;  // an error answer; false: an answer without content
};

// Counts the calls of catalogue methods as the server starts them, and
// breaks the first one a rule names.
class ServerCalls {
 public:
  void Watch(MethodTable& table, const std::string& method) {
    const MethodEntry entry = *table.Find(catalogue::FindMethod(method)->Text());
    table.Register(entry.name, entry.params, [this, method, inner = entry.handler](MethodCall& call) {
      if (Broken(method, call.Text(0))) {
        if (broken_.raise) throw std::runtime_error("broken on purpose");
        call.SetInt64(3, call.Int64(3));
        call.SetNull(5);
        return;
      }
      inner(call);
    });
  }
  // From now on the first call the rule names is broken.
  void Break(const BrokenCall& rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    broken_ = rule;
    brokenSeen_ = 0;
  }
  int Count(const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[method];
  }
  int CountFor(const std::string& method, const std::string& pathEnd) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& path : paths_[method]) n += EndsWith(path, pathEnd) ? 1 : 0;
    return n;
  }
  // Waits until method was started n times. The bound only keeps a fault
  // from hanging the test; reaching it fails.
  bool WaitFor(const std::string& method, int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return counts_[method] >= n; });
  }

 private:
  // Counts the call; true when the rule breaks it.
  bool Broken(const std::string& method, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[method];
    paths_[method].push_back(path);
    changed_.notify_all();
    if (method != broken_.method || !EndsWith(path, broken_.pathEnd)) return false;
    return ++brokenSeen_ == 1;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::vector<std::string>> paths_;
  BrokenCall broken_;
  int brokenSeen_ = 0;
};

// Takes every file, quietly; runs onPreCopy as each file's content starts.
class Files : public IFileListener {
 public:
  bool Overwrite(const std::string&, TDateTime, int64_t, TDateTime, int64_t) override { return true; }
  void PreCopy(const std::string&, const std::string&, const std::string&, int64_t) override {
    ++started;
    if (onPreCopy) onPreCopy(started);
  }
  int32_t BytesCopied(const std::string&, const std::string&, const std::string&, int64_t, int64_t,
                      TStream*) override {
    return copycode::kGoOnQuietly;
  }
  bool ContinueOnError(const std::string& Name, const std::string& Message) override {
    errors.push_back(Name + ": " + Message);
    return false;
  }
  void Deleted(const std::string&, const std::string&) override {}
  std::function<void(int)> onPreCopy;
  int started = 0;
  std::vector<std::string> errors;
};

// Counts the files an upload found up to date; runs onUpToDate for each.
class Kept : public Files {
 public:
  void UpToDate(const std::string&) override {
    ++kept;
    if (onUpToDate) onUpToDate(kept);
  }
  std::function<void(int)> onUpToDate;
  int kept = 0;
};

// How far the server had read a file's content beyond what the client had
// copied of it, at most, whenever it read a piece.
struct ContentLead {
  std::atomic<int64_t> copied{0};
  std::atomic<int64_t> most{0};
};

// The server's content stream, noting its lead as each piece is read (the
// one-byte reads that look for the end, and reads at the end, are no piece).
class LeadStream : public TStream {
 public:
  LeadStream(std::unique_ptr<TStream> inner, ContentLead& lead) : inner_(std::move(inner)), lead_(lead) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t position = inner_->Seek(0, SeekOrigin::Current);
    const int64_t n = inner_->Read(buffer, count);
    if (count > 1 && n > 0 && position - lead_.copied > lead_.most) lead_.most = position - lead_.copied;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return inner_->Seek(offset, origin); }
  int64_t GetSize() override { return inner_->GetSize(); }

 private:
  std::unique_ptr<TStream> inner_;
  ContentLead& lead_;
};

// A call whose out-streams are LeadStreams.
class LeadCall : public MethodCall {
 public:
  LeadCall(MethodCall& call, ContentLead& lead) : call_(call), lead_(lead) {}
  size_t Count() const override { return call_.Count(); }
  SessionContext& Session() override { return call_.Session(); }
  bool IsNull(size_t i) override { return call_.IsNull(i); }
  std::string Text(size_t i) override { return call_.Text(i); }
  int32_t Int32(size_t i) override { return call_.Int32(i); }
  int64_t Int64(size_t i) override { return call_.Int64(i); }
  bool Bool(size_t i) override { return call_.Bool(i); }
  nlohmann::json Json(size_t i) override { return call_.Json(i); }
  TStream& InStream(size_t i) override { return call_.InStream(i); }
  void SetText(size_t i, const std::string& utf8) override { call_.SetText(i, utf8); }
  void SetInt32(size_t i, int32_t value) override { call_.SetInt32(i, value); }
  void SetInt64(size_t i, int64_t value) override { call_.SetInt64(i, value); }
  void SetBool(size_t i, bool value) override { call_.SetBool(i, value); }
  void SetJson(size_t i, const nlohmann::json& value) override { call_.SetJson(i, value); }
  void SetStream(size_t i, std::unique_ptr<TStream> stream) override {
    call_.SetStream(i, std::make_unique<LeadStream>(std::move(stream), lead_));
  }
  void SetNull(size_t i) override { call_.SetNull(i); }
  nlohmann::json Callback(size_t i, const nlohmann::json& argument) override { return call_.Callback(i, argument); }

 private:
  MethodCall& call_;
  ContentLead& lead_;
};

// Hears of every block the client copies.
class EveryBlock : public Files {
 public:
  explicit EveryBlock(ContentLead& lead) : lead_(lead) {}
  int32_t BytesCopied(const std::string&, const std::string&, const std::string&, int64_t, int64_t copied,
                      TStream*) override {
    lead_.copied = copied;
    return copycode::kGoOn;
  }

 private:
  ContentLead& lead_;
};

class TakeAll : public IFileIteration {
 public:
  int32_t Accept(const std::string&, const std::string&, bool, int32_t&) override { return acceptcode::kTake; }
};

class DownloadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFileMethods(table_, scratch_.path());
    calls_.Watch(table_, "GetFile");
    calls_.Watch(table_, "ListFilesEx");
    calls_.Watch(table_, "FileExistsEx");
    for (int i = 0; i < kFiles; ++i) MakeFile(TreeFile(i), Content(i), 1700000000 + i);
    MakeFile(data_.Sub("tree/sub/inner.h"), "inner", 1700000000);
  }
  void Connect() {
    server_ = std::make_unique<testsupport::LoopbackServer>(table_);
    client_ = LoopbackClient("ahead", server_->Port(), local_.Sub("sysroot"));
    ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
  }
  void TearDown() override { client_.reset(); }
  void SetSendAhead(bool ahead) {
    ra::TSessionLimits limits;
    limits.SendAhead = ahead;
    client_->SetSessionLimits(limits);
  }
  // One round of a table is over: the next starts with a new server and an empty sysroot.
  void EndRound() {
    client_.reset();
    server_.reset();
    std::filesystem::remove_all(local_.Sub("sysroot"));
  }

  std::string TreeFile(int i) const {
    return data_.Sub("tree/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".h");
  }
  static std::string Content(int i) { return "#define F" + std::to_string(i) + " " + std::string(100, 'x') + "\n"; }
  // The remote name of the tree and where its files are cached.
  std::string RemoteTree() const { return data_.Sub("tree"); }
  std::string Cached(const std::string& path) const { return local_.path() + "/sysroot" + path; }

  testsupport::TempDir scratch_;
  testsupport::TempDir data_;
  testsupport::TempDir local_;
  MethodTable table_;
  ServerCalls calls_;
  std::unique_ptr<testsupport::LoopbackServer> server_;
  std::unique_ptr<TRAClient> client_;
};

TEST_F(DownloadAheadTest, ContentsAreAskedAheadUpToTheLimitUnlessAFilterDecides) {
  struct Case {
    const char* what;
    bool filter;
    std::string mask;
    bool ahead;
  } cases[] = {
      {"every file", false, "*", true},
      {"a mask, which the server applies", false, "*.h", true},
      {"a filter, whose questions keep their order", true, "*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    const int before = calls_.Count("GetFile");
    auto files = std::make_shared<Files>();
    std::vector<int> onTheWay;  // per file as its content starts: calls the server started beyond it
    bool reached = true;
    files->onPreCopy = [&](int k) {
      // The client waits here: whatever it sent ahead reaches the server.
      if (c.ahead && k == 1) reached = calls_.WaitFor("GetFile", before + kOnTheWay);
      onTheWay.push_back(calls_.Count("GetFile") - before - k);
    };
    IFileIterationRef filter = c.filter ? std::make_shared<TakeAll>() : nullptr;
    ASSERT_TRUE(client_->GetFiles(RemoteTree(), false, c.mask, filter, files)) << client_->GetLastError();
    ASSERT_EQ(onTheWay.size(), static_cast<size_t>(kFiles));
    EXPECT_TRUE(reached);
    for (int k = 1; k <= kFiles; ++k) {
      const int seen = onTheWay[static_cast<size_t>(k - 1)];
      if (c.ahead)
        EXPECT_LE(seen, kMostOnTheWay - 1) << "file " << k;
      else
        EXPECT_EQ(seen, 0) << "file " << k;
    }
    // With the first file's content the whole first window was on its way, and nothing more.
    EXPECT_EQ(onTheWay[0], c.ahead ? kOnTheWay - 1 : 0);
    EXPECT_EQ(calls_.Count("GetFile") - before, kFiles);  // each file asked once
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ReadFile(Cached(TreeFile(i))), Content(i)) << i;
    EndRound();
  }
}

// The ordinary call is what a broken answer sent ahead falls back to; with
// a filter (nothing sent ahead) the same broken answer is the file's failure.
TEST_F(DownloadAheadTest, ABrokenAnswerSentAheadIsAskedAgainInTurn) {
  const BrokenCall rules[] = {
      {"GetFile", "f05.h", true},
      {"GetFile", "f05.h", false},
      {"ListFilesEx", "sub", true},
  };
  for (const BrokenCall& rule : rules) {
    SCOPED_TRACE(rule.method + " " + rule.pathEnd + (rule.raise ? " raised" : " without content"));
    for (bool filter : {false, true}) {
      SCOPED_TRACE(filter ? "with a filter" : "sent ahead");
      calls_.Break(rule);
      Connect();
      const int before = calls_.CountFor(rule.method, rule.pathEnd);
      auto files = std::make_shared<Files>();
      const bool ok = client_->GetFiles(RemoteTree(), true, "*", filter ? std::make_shared<TakeAll>() : nullptr,
                                        files);
      if (!filter) {
        EXPECT_TRUE(ok) << client_->GetLastError();
        EXPECT_EQ(calls_.CountFor(rule.method, rule.pathEnd) - before, 2);  // ahead, then in turn
        EXPECT_EQ(ReadFile(Cached(TreeFile(5))), Content(5));
        EXPECT_EQ(ReadFile(Cached(data_.Sub("tree/sub/inner.h"))), "inner");
        EXPECT_EQ(files->errors, std::vector<std::string>{});
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(calls_.CountFor(rule.method, rule.pathEnd) - before, 1);
      }
      EndRound();
    }
  }
}

// deep/aI/bJ/x.h: 10 folders on three levels. Sent ahead, a folder's
// sub-folders are asked as soon as its listing is read, before its files:
// when the first file's content arrives, root, a0..a2 and a0/b0..b1 were
// asked; one call at a time, only the three on the way down were.
TEST_F(DownloadAheadTest, SubFoldersAreListedAheadWithTheirFolderUnlessOneCallAtATime) {
  constexpr int kA = 3, kB = 2, kListings = 1 + kA + kA * kB;
  auto deepFile = [this](int a, int b) {
    return data_.Sub("deep/a" + std::to_string(a) + "/b" + std::to_string(b) + "/x.h");
  };
  for (int a = 0; a < kA; ++a)
    for (int b = 0; b < kB; ++b) MakeFile(deepFile(a, b), "x" + std::to_string(a * kB + b), 1700000000);
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "sent ahead" : "one call at a time");
    Connect();
    SetSendAhead(ahead);
    const int listings = calls_.Count("ListFilesEx"), contents = calls_.Count("GetFile");
    auto files = std::make_shared<Files>();
    bool reached = true;
    int listingsAtFirst = 0;
    std::vector<int> contentsBeyond;  // per file as its content starts
    files->onPreCopy = [&](int k) {
      if (ahead && k == 1) reached = calls_.WaitFor("ListFilesEx", listings + 1 + kA + kB);
      if (k == 1) listingsAtFirst = calls_.Count("ListFilesEx") - listings;
      contentsBeyond.push_back(calls_.Count("GetFile") - contents - k);
    };
    ASSERT_TRUE(client_->GetFiles(data_.Sub("deep"), true, "*", nullptr, files)) << client_->GetLastError();
    EXPECT_TRUE(reached);
    EXPECT_EQ(listingsAtFirst, ahead ? 1 + kA + kB : 3);
    EXPECT_EQ(calls_.Count("ListFilesEx") - listings, kListings);  // each asked once
    EXPECT_EQ(calls_.Count("GetFile") - contents, kA * kB);
    if (!ahead) {
      EXPECT_EQ(contentsBeyond, std::vector<int>(kA * kB, 0));
    }
    for (int a = 0; a < kA; ++a)
      for (int b = 0; b < kB; ++b) EXPECT_EQ(ReadFile(Cached(deepFile(a, b))), "x" + std::to_string(a * kB + b));
    EndRound();
  }
}

// Folders x0..x2 of three files each: sent ahead, by the time the client
// copies the second file of the first folder, the contents of every folder
// whose listing had arrived were asked (the walk does not wait at a folder's
// end); one call at a time, nothing is asked before its turn. Each folder
// is listed once and each file asked once either way.
TEST_F(DownloadAheadTest, ContentsOfLaterFoldersAreAskedBeforeTheFirstFolderEnds) {
  constexpr int kFolders = 3, kEach = 3, kAll = kFolders * kEach;
  auto folderFile = [this](int d, int f) {
    return data_.Sub("folders/x" + std::to_string(d) + "/f" + std::to_string(f) + ".h");
  };
  for (int d = 0; d < kFolders; ++d)
    for (int f = 0; f < kEach; ++f) MakeFile(folderFile(d, f), Content(d * kEach + f), 1700000000);
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "sent ahead" : "one call at a time");
    Connect();
    SetSendAhead(ahead);
    const int listings = calls_.Count("ListFilesEx"), contents = calls_.Count("GetFile");
    auto files = std::make_shared<Files>();
    bool reached = true;
    std::vector<int> beyond;  // per file as its content starts: contents the server started beyond it
    files->onPreCopy = [&](int k) {
      if (ahead && k == 2) reached = calls_.WaitFor("GetFile", contents + kAll);
      beyond.push_back(calls_.Count("GetFile") - contents - k);
    };
    ASSERT_TRUE(client_->GetFiles(data_.Sub("folders"), true, "*", nullptr, files)) << client_->GetLastError();
    EXPECT_TRUE(reached);
    ASSERT_EQ(beyond.size(), static_cast<size_t>(kAll));
    if (ahead) EXPECT_EQ(beyond[1], kAll - 2);
    else EXPECT_EQ(beyond, std::vector<int>(kAll, 0));
    EXPECT_EQ(calls_.Count("ListFilesEx") - listings, 1 + kFolders);
    EXPECT_EQ(calls_.Count("GetFile") - contents, kAll);
    for (int d = 0; d < kFolders; ++d)
      for (int f = 0; f < kEach; ++f) EXPECT_EQ(ReadFile(Cached(folderFile(d, f))), Content(d * kEach + f));
    EndRound();
  }
}

// A tree put again with nothing changed: sent ahead, the existence probes of
// the next files reach the server while the client is told of the first;
// one call at a time, no probe is asked before its file's turn. The files
// arrive the same either way.
TEST_F(DownloadAheadTest, AnUploadProbesAheadUnlessOneCallAtATime) {
  Connect();
  ASSERT_TRUE(client_->PutFile("up", RemoteTree() + "/*.h", 0, "", nullptr)) << client_->GetLastError();
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "sent ahead" : "one call at a time");
    SetSendAhead(ahead);
    const int before = calls_.Count("FileExistsEx");
    auto files = std::make_shared<Kept>();
    bool reached = true;
    std::vector<int> beyond;  // per file found up to date: probes the server started beyond it
    files->onUpToDate = [&](int k) {
      if (ahead && k == 1) reached = calls_.WaitFor("FileExistsEx", before + kOnTheWay);
      beyond.push_back(calls_.Count("FileExistsEx") - before - k);
    };
    ASSERT_TRUE(client_->PutFile("up", RemoteTree() + "/*.h", 0, "", files)) << client_->GetLastError();
    EXPECT_TRUE(reached);
    ASSERT_EQ(beyond.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(beyond[0], ahead ? kOnTheWay - 1 : 0);
    if (!ahead) {
      EXPECT_EQ(beyond, std::vector<int>(kFiles, 0));
    }
    EXPECT_EQ(calls_.Count("FileExistsEx") - before, kFiles);  // each probed once
  }
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(ReadFile(scratch_.Sub("up/" + std::filesystem::path(TreeFile(i)).filename().string())), Content(i));
}

// A file of many stream pieces, one call at a time: the server is asked
// for a piece only once the client has copied all but its last block of
// what came before (sent ahead, the next piece is asked as one arrives).
TEST_F(DownloadAheadTest, OneCallAtATimeAsksEachPieceOfAFileWhenItIsNeeded) {
  constexpr int64_t kBlock = 16384;  // the client's copy block while it reports each one
  std::string content(3 * 1024 * 1024 + 777, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  MakeFile(data_.Sub("big/big.a"), content, 1700000000);
  ContentLead lead;
  const MethodEntry entry = *table_.Find(catalogue::FindMethod("GetFile")->Text());
  table_.Register(entry.name, entry.params, [&lead, inner = entry.handler](MethodCall& call) {
    LeadCall tapped(call, lead);
    inner(tapped);
  });
  Connect();
  SetSendAhead(false);
  auto files = std::make_shared<EveryBlock>(lead);
  ASSERT_TRUE(client_->GetFiles(data_.Sub("big"), false, "*", nullptr, files)) << client_->GetLastError();
  EXPECT_TRUE(ReadFile(Cached(data_.Sub("big/big.a"))) == content);
  EXPECT_EQ(lead.copied, static_cast<int64_t>(content.size()));
  EXPECT_LE(lead.most, kBlock + 1);  // the byte read to look for the end
  client_.reset();
}

// Through the link emulator with a 5 ms round trip the first window cannot
// cover the link: the walk waits for answers, and the window grows past it.
TEST_F(DownloadAheadTest, OverASlowLinkTheWindowGrowsPastTheFirst) {
  constexpr int kWide = 300;
  auto wideFile = [this](int i) { return data_.Sub("wide/w" + std::to_string(i) + ".h"); };
  for (int i = 0; i < kWide; ++i) MakeFile(wideFile(i), Content(i), 1700000000 + i);
  server_ = std::make_unique<testsupport::LoopbackServer>(table_);
  testsupport::ServerProcess link(TD_LINK_EMULATOR_EXE, {"--target", std::to_string(server_->Port()), "--rtt-ms",
                                                         "5", "--rate-mbit", "100"});
  ASSERT_TRUE(link.ok()) << link.startupOutput();
  client_ = LoopbackClient("ahead", link.port(), local_.Sub("sysroot"));
  ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
  const int before = calls_.Count("GetFile");
  auto files = std::make_shared<Files>();
  int most = 0;  // calls the server started beyond the file whose content starts
  files->onPreCopy = [&](int k) { most = std::max(most, calls_.Count("GetFile") - before - k); };
  ASSERT_TRUE(client_->GetFiles(data_.Sub("wide"), false, "*", nullptr, files)) << client_->GetLastError();
  EXPECT_GT(most, kOnTheWay);
  EXPECT_LE(most, kMostOnTheWay - 1);
  EXPECT_EQ(calls_.Count("GetFile") - before, kWide);
  for (int i = 0; i < kWide; ++i) EXPECT_EQ(ReadFile(Cached(wideFile(i))), Content(i)) << i;
  client_.reset();
}

}  // namespace
}  // namespace transfertest
