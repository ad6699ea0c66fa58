// TRAClient's downloads against a server end (in this process, on 127.0.0.1)
// that answers with hostile or broken names, link targets and contents:
// nothing is written outside the sysroot or the named destination, and each
// refusal names the entry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "client/RAClientBase.h"
#include "common/Stream.h"
#include "server/ConnectionMethods.h"
#include "tests/e2e_transfer/TransferTestSupport.h"
#include "tests/proxy/LoopbackFixture.h"

namespace transfertest {
namespace {

using json = nlohmann::json;

class Recorder : public IFileListener {
 public:
  bool Overwrite(const std::string&, TDateTime, int64_t, TDateTime, int64_t) override { return true; }
  void PreCopy(const std::string&, const std::string&, const std::string& Name, int64_t) override {
    copied.push_back(Name);
  }
  int32_t BytesCopied(const std::string&, const std::string&, const std::string&, int64_t, int64_t,
                      TStream*) override {
    return answer;
  }
  bool ContinueOnError(const std::string& Name, const std::string& Message) override {
    errors.push_back(Name + ": " + Message);
    return tolerate;
  }
  void Deleted(const std::string&, const std::string&) override {}
  std::vector<std::string> copied, errors;
  int32_t answer = copycode::kGoOnQuietly;
  bool tolerate = false;
};

class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallFileMethods(table_, scratch_.path()); }
  void Start() {
    server_ = std::make_unique<testsupport::LoopbackServer>(table_);
    client_ = LoopbackClient("hostile", server_->Port(), home_.Sub("sysroot/inner"));
    ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
  }
  void TearDown() override { client_.reset(); }

  // ListFilesEx answers listing whatever is asked.
  void ListingIs(const json& listing) {
    srv::RegisterCatalogueMethod(table_, "ListFilesEx", [listing](MethodCall& call) { call.SetJson(3, listing); });
  }
  // GetFile answers content with the size claimed.
  void ContentIs(const std::string& content, int64_t claimed) {
    srv::RegisterCatalogueMethod(table_, "GetFile", [content, claimed](MethodCall& call) {
      call.SetInt64(3, claimed);
      call.SetStream(5, std::make_unique<TMemoryStream>(content));
    });
  }
  // Everything the test's home holds apart from the sysroot's inside and the
  // named destination.
  std::vector<std::string> Outside() {
    std::vector<std::string> all;
    for (const std::string& f : FilesBelow(home_.path()))
      if (f.rfind("sysroot/inner/", 0) != 0 && f.rfind("dest/", 0) != 0) all.push_back(f);
    return all;
  }

  testsupport::TempDir scratch_;
  testsupport::TempDir home_;
  MethodTable table_;
  std::unique_ptr<testsupport::LoopbackServer> server_;
  std::unique_ptr<TRAClient> client_;
};

json Entry(const std::string& name, int attr = 32, const std::string& size = "3") {
  return {name, std::to_string(attr), "738000", "0", size, ""};
}

// The listing of dir with one six-field entry.
json Listing(const std::string& dir, const json& entry) {
  json listing = json::array({dir});
  for (const json& field : entry) listing.push_back(field);
  return listing;
}

TEST_F(HostileServerTest, ListingNamesThatLeaveTheCacheAreRefused) {
  struct Case {
    json listing;
    std::string named;  // the error names this
  } cases[] = {
      {Listing("\\sdk", Entry("..")), ".."},
      {json{"\\sdk", "..", "16", "738000", "0", "0", ""}, ".."},
      {Listing("\\sdk", Entry("..\\..\\..\\evil.h")), "evil.h"},
      {Listing("\\sdk", Entry("../../evil.h")), "evil.h"},
      {Listing("\\sdk", Entry("C:evil.h")), "C:evil.h"},
      {Listing("\\sdk", Entry("")), "\"\""},
      {Listing("..\\..\\..\\x", Entry("evil.h")), "..\\..\\..\\x"},
      {Listing("\\sdk\\..\\..\\..\\x", Entry("evil.h")), "\\sdk\\..\\..\\..\\x"},
      {Listing("\\sdk", Entry("big.h", 32, "9223372036854775808")), "big.h"},
  };
  ContentIs("bad", 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing.dump());
    ListingIs(c.listing);
    Start();
    EXPECT_FALSE(client_->GetFiles("\\sdk", true, "*", nullptr, nullptr));
    EXPECT_EQ(client_->GetLastErrNo(), 9);
    EXPECT_NE(client_->GetLastError().find(c.named), std::string::npos) << client_->GetLastError();
    // With a named destination only entry names count, and they stay in it.
    client_->GetFiles(home_.Sub("dest"), "\\sdk", true, "*", nullptr, nullptr);
    EXPECT_EQ(Outside(), std::vector<std::string>{});
    client_.reset();
    server_.reset();
  }
  for (const std::string& f : FilesBelow(home_.path())) EXPECT_EQ(f.rfind("dest/", 0), 0u) << f;
}

// Entries whose names are unsafe fail one by one among good ones: the
// listener hears of each (and decides), the good files arrive, and nothing
// is written outside the cache, into a sub-folder or under a "..".
TEST_F(HostileServerTest, UnusableNamesFailOnlyTheirEntries) {
  json listing = json::array({"\\sdk"});
  for (const json& entry : {Entry("good1.h"), Entry(".."), Entry("a/b.h"), Entry("C:evil.h"), Entry("..", 16),
                            Entry("x\ny.h"), Entry("good2.h")})
    for (const json& field : entry) listing.push_back(field);
  ListingIs(listing);
  ContentIs("abc", 3);
  Start();
  auto recorder = std::make_shared<Recorder>();
  recorder->tolerate = true;
  EXPECT_TRUE(client_->GetFiles("\\sdk", true, "*", nullptr, recorder)) << client_->GetLastError();
  EXPECT_EQ(recorder->copied, (std::vector<std::string>{"good1.h", "good2.h"}));
  ASSERT_EQ(recorder->errors.size(), 5u);
  const char* named[] = {"\"..\"", "a/b.h", "C:evil.h", "\"..\"", "x?y.h"};
  for (size_t i = 0; i < 5; ++i) EXPECT_NE(recorder->errors[i].find(named[i]), std::string::npos) << recorder->errors[i];
  EXPECT_EQ(FilesBelow(home_.path()), (std::vector<std::string>{"sysroot/inner/sdk/good1.h", "sysroot/inner/sdk/good2.h"}));

  // A listener that does not tolerate the failure stops the walk there.
  recorder = std::make_shared<Recorder>();
  std::filesystem::remove_all(home_.Sub("sysroot"));
  EXPECT_FALSE(client_->GetFiles("\\sdk", true, "*", nullptr, recorder));
  EXPECT_EQ(recorder->copied, std::vector<std::string>{"good1.h"});
  EXPECT_EQ(recorder->errors.size(), 1u);
}

TEST_F(HostileServerTest, LinkTargetsAndChangedPathsThatLeaveTheCacheAreRefused) {
  for (const std::string target : {"..\\..\\..\\..\\evil", "\\sdk\\..\\..\\..\\evil", "C:..\\evil"}) {
    SCOPED_TRACE(target);
    srv::RegisterCatalogueMethod(table_, "GetSymLinkTargetPath", [target](MethodCall& call) {
      call.SetText(1, target);
      call.SetBool(2, true);
    });
    srv::RegisterCatalogueMethod(table_, "FileExists", [target](MethodCall& call) {
      call.SetText(0, target);
      call.SetInt32(1, 738000);
      call.SetInt32(2, 0);
      call.SetInt64(3, 3);
      call.SetInt32(4, 32);
      call.SetBool(5, false);
      call.SetBool(6, true);
    });
    ContentIs("bad", 3);
    Start();
    EXPECT_FALSE(client_->GetFrameworkFiles("\\sdk\\Frameworks", "Foo", false, nullptr, nullptr));
    EXPECT_EQ(client_->GetLastErrNo(), 9) << client_->GetLastError();
    EXPECT_FALSE(client_->GetFile("\\sdk\\a.h", nullptr));
    EXPECT_EQ(client_->GetLastErrNo(), 9) << client_->GetLastError();
    EXPECT_EQ(Outside(), std::vector<std::string>{});
    client_.reset();
    server_.reset();
  }
  EXPECT_EQ(FilesBelow(home_.path()), std::vector<std::string>{});
}

TEST_F(HostileServerTest, ContentThatDoesNotMatchItsSize) {
  ListingIs(Listing("\\sdk", Entry("a.h", 32, "5")));
  auto recorder = std::make_shared<Recorder>();

  // Nothing arrives for a non-empty file: a failed file, no local copy.
  ContentIs("", 5);
  Start();
  EXPECT_FALSE(client_->GetFiles("\\sdk", false, "*", nullptr, recorder));
  EXPECT_EQ(client_->GetLastErrNo(), 9);
  EXPECT_EQ(recorder->errors, std::vector<std::string>{"a.h: No content received for file: \\sdk\\a.h"});
  EXPECT_FALSE(Exists(home_.Sub("sysroot/inner/sdk/a.h")));
  // The listener may let the run go on.
  recorder->tolerate = true;
  EXPECT_TRUE(client_->GetFiles("\\sdk", false, "*", nullptr, recorder));
  client_.reset();
  server_.reset();

  // More bytes than announced: only the announced size is written.
  ContentIs(std::string(1 << 20, 'x'), 5);
  Start();
  EXPECT_TRUE(client_->GetFiles("\\sdk", false, "*", nullptr, nullptr)) << client_->GetLastError();
  EXPECT_EQ(testsupport::ReadFile(home_.Sub("sysroot/inner/sdk/a.h")), "xxxxx");
}

// Gives count bytes, then fails as a broken disk or connection would.
class BrokenStream : public TStream {
 public:
  explicit BrokenStream(int64_t count) : left_(count) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (left_ == 0) throw std::runtime_error("read failed");
    int64_t n = std::min(count, left_);
    std::memset(buffer, 'b', static_cast<size_t>(n));
    left_ -= n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }

 private:
  int64_t left_;
};

TEST_F(HostileServerTest, ContentBreakingOffLeavesNoPartialCopy) {
  ListingIs(Listing("\\sdk", Entry("a.h", 32, "300000")));
  srv::RegisterCatalogueMethod(table_, "GetFile", [](MethodCall& call) {
    call.SetInt64(3, 300000);
    call.SetStream(5, std::make_unique<BrokenStream>(100000));
  });
  Start();
  MakeFile(home_.Sub("sysroot/inner/sdk/a.h"), "old copy", 1600000000);
  EXPECT_FALSE(client_->GetFiles("\\sdk", false, "*", nullptr, nullptr));
  EXPECT_EQ(client_->GetLastErrNo(), 9);
  // The old copy stays as it was, and nothing else is left beside it.
  EXPECT_EQ(testsupport::ReadFile(home_.Sub("sysroot/inner/sdk/a.h")), "old copy");
  EXPECT_EQ(MtimeSec(home_.Sub("sysroot/inner/sdk/a.h")), 1600000000);
  EXPECT_EQ(FilesBelow(home_.Sub("sysroot/inner/sdk")), std::vector<std::string>{"a.h"});
}

TEST_F(HostileServerTest, ListenerCancelRemovesThePartialFileAndStopKeepsIt) {
  ListingIs(Listing("\\sdk", Entry("a.h", 32, "40000")));
  ContentIs(std::string(40000, 'y'), 40000);
  Start();
  auto recorder = std::make_shared<Recorder>();
  recorder->answer = copycode::kCancelFile;
  EXPECT_TRUE(client_->GetFiles("\\sdk", false, "*", nullptr, recorder));
  EXPECT_FALSE(Exists(home_.Sub("sysroot/inner/sdk/a.h")));
  recorder->answer = 2;  // stop, keep what arrived
  EXPECT_TRUE(client_->GetFiles("\\sdk", false, "*", nullptr, recorder));
  EXPECT_EQ(testsupport::ReadFile(home_.Sub("sysroot/inner/sdk/a.h")).size(), 16384u);
}

}  // namespace
}  // namespace transfertest
