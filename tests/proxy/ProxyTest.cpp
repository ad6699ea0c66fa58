// TServerMethodsClient against the server end of the transport on loopback:
// the calling protocol (prepare once, then execute), positions and
// directions of the catalogue, the old VerifyPlatform layout, the remote
// GetDevices, ClearResources' own name, a failed preparation, and the
// local-only methods that send nothing.
#include <gtest/gtest.h>

#include <set>

#include "common/Errors.h"
#include "proxy/RAClientProxy.h"
#include "proxy/ServerCatalogue.h"
#include "server/ConnectionMethods.h"
#include "tests/proxy/LoopbackFixture.h"
#include "transport/RemoteError.h"

namespace {

using testsupport::CountOf;
using testsupport::LoopbackServer;
using json = nlohmann::json;
using P = MethodParam;

// Marker strings counted in the text the client writes; each prepare or execute request carries
// exactly one.
const char* kPrepare = "\"method\":\"prepare\"";
const char* kExecute = "\"method\":\"execute\"";

// Tests register server methods in table and then call Start, which builds the loopback server,
// connects, and wraps the connection in a proxy. written collects everything the client sends.
class ProxyTest : public ::testing::Test {
 protected:
  void Start() {
    server = std::make_unique<LoopbackServer>(table);
    connection = server->Connect(&written);
    proxy = std::make_unique<TServerMethodsClient>(connection.get(), false);
  }
  void TearDown() override {
    // The proxy is released first because its destructor still sends command_close over the
    // connection, which must outlive it.
    proxy.reset();
    connection.reset();
    server.reset();
  }

  MethodTable table;
  std::string written;
  std::unique_ptr<LoopbackServer> server;
  std::unique_ptr<RemoteConnection> connection;
  std::unique_ptr<TServerMethodsClient> proxy;
};

TEST(CatalogueTest, HasEveryMethodOnceWithTheResultLast) {
  const auto& methods = catalogue::Methods();
  // The catalogue's size and kMethodCount must agree at 53.
  ASSERT_EQ(methods.size(), 53u);
  ASSERT_EQ(static_cast<size_t>(catalogue::kMethodCount), 53u);
  std::set<std::string> names;
  for (const auto& m : methods) {
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    // Only the last parameter may have the Result direction. The i + 1 bound also leaves the loop
    // empty for a method with no parameters.
    for (size_t i = 0; i + 1 < m.params.size(); ++i)
      EXPECT_NE(m.params[i].dir, catalogue::Direction::Result) << m.name << " parameter " << i;
  }
  EXPECT_EQ(catalogue::MethodOf(catalogue::GetIOSLauncher).name, std::string("GetIOSLauncher"));
  // Text gives the qualified name sent over the connection, and ClearResources has a different
  // prefix from the rest.
  EXPECT_EQ(catalogue::MethodOf(catalogue::DirExists).Text(), "TServerMethods.DirExists");
  EXPECT_EQ(catalogue::MethodOf(catalogue::ClearResources).Text(), "SLAdmin.ClearResources");
  // Procedures have no result.
  for (auto id : {catalogue::SetName, catalogue::SetAddress, catalogue::SetSupportSymLink})
    EXPECT_FALSE(catalogue::MethodOf(id).HasResult()) << catalogue::MethodOf(id).name;
}

TEST_F(ProxyTest, FirstCallPreparesAndExecutesLaterCallsOnlyExecute) {
  std::vector<std::string> seen;
  srv::RegisterCatalogueMethod(table, "DirExists", [&](MethodCall& c) {
    seen.push_back(c.Text(0));
    // Parameter 1 is the result slot of DirExists.
    c.SetBool(1, c.Text(0) == "yes");
  });
  Start();
  // Cleared after connecting so that only the calls' own requests are counted.
  written.clear();
  EXPECT_TRUE(proxy->DirExists("yes"));
  EXPECT_EQ(CountOf(written, kPrepare), 1);
  EXPECT_EQ(CountOf(written, kExecute), 1);
  EXPECT_EQ(CountOf(written, "TServerMethods.DirExists"), 1);
  EXPECT_FALSE(proxy->DirExists("no"));
  // The second call reuses the prepared command, giving one prepare and two executes.
  EXPECT_EQ(CountOf(written, kPrepare), 1);
  EXPECT_EQ(CountOf(written, kExecute), 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"yes", "no"}));
}

TEST_F(ProxyTest, DestroyingTheProxyClosesEachPreparedCommand) {
  srv::RegisterCatalogueMethod(table, "DirExists", [](MethodCall& c) { c.SetBool(1, true); });
  srv::RegisterCatalogueMethod(table, "GetDebugWithPort", [](MethodCall& c) { c.SetBool(0, true); });
  Start();
  proxy->DirExists("a");
  proxy->DirExists("b");
  // Three calls go to two distinct methods, so there are two prepared commands.
  EXPECT_TRUE(proxy->GetDebugWithPort());
  written.clear();
  proxy.reset();
  // One command_close goes out per prepared command, not per call.
  EXPECT_EQ(CountOf(written, "\"method\":\"command_close\""), 2);
}

TEST_F(ProxyTest, OutAndInOutValuesComeBackByPosition) {
  srv::RegisterCatalogueMethod(table, "FileExists", [](MethodCall& c) {
    // FileExists takes parameters 0 to 5 by position: the in-out path, date, time, size,
    // attributes and translate, with the result in slot 6.
    c.SetText(0, c.Text(0) + "\\norm");
    c.SetInt32(1, 738000);
    c.SetInt32(2, 43200000);
    c.SetInt64(3, int64_t{1} << 40);
    c.SetInt32(4, 0x20);
    c.SetBool(5, true);
    c.SetBool(6, true);
  });
  srv::RegisterCatalogueMethod(table, "GDBStart", [](MethodCall& c) {
    // GDBStart reads inputs 0 to 2 and writes outputs 3 to 5 and the result in 6. Each output
    // depends on an input, so a mix-up in order would show: 41 + 1 gives 42, and true gives 7.
    c.SetInt32(3, c.Int32(1) + 1);
    c.SetInt64(4, -5);
    c.SetInt64(5, c.Bool(2) ? 7 : 8);
    c.SetBool(6, c.Text(0) == "launcher");
  });
  srv::RegisterCatalogueMethod(table, "GetLastError", [](MethodCall& c) {
    // GetLastError returns its text as the result and its code through parameter 0.
    c.SetInt32(0, 1234);
    c.SetText(1, "went wrong");
  });
  Start();
  std::string path = "dir";
  int32_t date = 0, time = 0, attr = 0;
  int64_t size = 0;
  bool translate = false;
  EXPECT_TRUE(proxy->FileExists(path, date, time, size, attr, translate));
  EXPECT_EQ(path, "dir\\norm");
  EXPECT_EQ(date, 738000);
  EXPECT_EQ(time, 43200000);
  EXPECT_EQ(size, int64_t{1} << 40);
  EXPECT_EQ(attr, 0x20);
  EXPECT_TRUE(translate);

  int32_t id = 0;
  int64_t entry = 0, caps = 0;
  EXPECT_TRUE(proxy->GDBStart("launcher", 41, true, id, entry, caps));
  EXPECT_EQ(id, 42);
  EXPECT_EQ(entry, -5);
  EXPECT_EQ(caps, 7);

  int32_t code = 0;
  EXPECT_EQ(proxy->GetLastError(code), "went wrong");
  EXPECT_EQ(code, 1234);
}

TEST_F(ProxyTest, GetFileSendsSizeAndReadsTheServersSizeAndStream) {
  srv::RegisterCatalogueMethod(table, "GetFile", [](MethodCall& c) {
    // The reply echoes the path and the size the client sent, which shows that 99 went out. The
    // size then comes back as the length of 'a\b.h:99', which is 8.
    std::string content = c.Text(0) + ":" + std::to_string(c.Int64(3));
    c.SetInt64(3, static_cast<int64_t>(content.size()));
    c.SetStream(5, std::make_unique<TMemoryStream>(content));
  });
  Start();
  int64_t size = 99;
  std::unique_ptr<TStream> stream = proxy->GetFile("a\\b.h", 1, 2, size, false);
  ASSERT_TRUE(stream);
  std::string got(64, '\0');
  got.resize(static_cast<size_t>(stream->Read(got.data(), 64)));
  EXPECT_EQ(got, "a\\b.h:99");
  EXPECT_EQ(size, 8);
}

// Reads until Read returns zero or less and appends only positive counts.
std::string ReadAll(TStream& stream) {
  std::string all, chunk(4096, '\0');
  for (int64_t n; (n = stream.Read(chunk.data(), 4096)) > 0;) all.append(chunk.data(), static_cast<size_t>(n));
  return all;
}

// Calls sent ahead: answered in order on the wire, taken in any order, a
// stream longer than one row fetched while other calls wait, an ordinary
// call in between, and spare commands reused instead of prepared again.
TEST_F(ProxyTest, CallsSentAheadAnswerEachInAnyOrder) {
  srv::RegisterCatalogueMethod(table, "GetFile", [](MethodCall& c) {
    // 'big' answers with 2,000,000 bytes, so its stream needs further fetches after the first
    // piece.
    std::string content = c.Text(0) == "big" ? std::string(2000000, 'b') : c.Text(0) + "!";
    c.SetInt64(3, static_cast<int64_t>(content.size()));
    c.SetStream(5, std::make_unique<TMemoryStream>(content));
  });
  srv::RegisterCatalogueMethod(table, "ListFilesEx", [](MethodCall& c) { c.SetJson(3, json::array({c.Text(0)})); });
  srv::RegisterCatalogueMethod(table, "DirExists", [](MethodCall& c) { c.SetBool(1, true); });
  Start();
  for (int round = 0; round < 2; ++round) {
    auto a = proxy->SendGetFile("a", 0, 0, 0, false);
    auto big = proxy->SendGetFile("big", 0, 0, 0, false);
    auto listing = proxy->SendListFilesEx("dir", 511, nullptr);
    auto c = proxy->SendGetFile("c", 0, 0, 0, false);
    EXPECT_TRUE(proxy->DirExists("x"));  // reads the four answers first
    int64_t size = 0;
    std::unique_ptr<TStream> bigStream = proxy->TakeGetFile(std::move(big), size);
    EXPECT_EQ(size, 2000000);
    char first[100000];
    EXPECT_EQ(bigStream->Read(first, sizeof first), 100000);  // the next piece is now asked for ahead
    auto d = proxy->SendGetFile("d", 0, 0, 0, false);         // on the way behind it
    // The remaining 1,900,000 bytes arrive intact even though d was sent while the next piece was
    // outstanding.
    EXPECT_EQ(ReadAll(*bigStream), std::string(1900000, 'b'));
    // Answers are taken in a different order from the one in which they were sent.
    EXPECT_EQ(ReadAll(*proxy->TakeGetFile(std::move(d), size)), "d!");
    EXPECT_EQ(proxy->TakeListFilesEx(std::move(listing)), json::array({"dir"}));
    EXPECT_EQ(ReadAll(*proxy->TakeGetFile(std::move(c), size)), "c!");
    EXPECT_EQ(ReadAll(*proxy->TakeGetFile(std::move(a), size)), "a!");
    EXPECT_EQ(size, 2);
    // Clearing after the first round leaves only the second round's traffic. That is no prepare,
    // since the commands are reused, and six executes: a, big, listing, c, DirExists and d.
    if (round == 0) written.clear();
  }
  EXPECT_EQ(CountOf(written, kPrepare), 0);
  EXPECT_EQ(CountOf(written, kExecute), 6);
}

// A long result stream asks for its next piece ahead. Dropped half read, or
// outrun by another execution of its command, it leaves the connection in
// step; the outrun one fails as it always did.
TEST_F(ProxyTest, LongStreamReadingAheadStaysInStep) {
  srv::RegisterCatalogueMethod(table, "GetFile", [](MethodCall& c) {
    // Each stream is 3,000,000 copies of the path's first letter, so the source of any bytes read
    // is visible.
    c.SetStream(5, std::make_unique<TMemoryStream>(std::string(3000000, c.Text(0)[0])));
  });
  srv::RegisterCatalogueMethod(table, "DirExists", [](MethodCall& c) { c.SetBool(1, c.Text(0) == "yes"); });
  Start();
  char chunk[100000];
  int64_t size = 0;
  {
    // This stream is dropped after one 100,000-byte piece, and the DirExists call after it must
    // still get its own answer.
    std::unique_ptr<TStream> dropped = proxy->GetFile("a", 0, 0, size, false);
    ASSERT_EQ(dropped->Read(chunk, sizeof chunk), 100000);
  }
  EXPECT_TRUE(proxy->DirExists("yes"));
  std::unique_ptr<TStream> outrun = proxy->GetFile("b", 0, 0, size, false);
  ASSERT_EQ(outrun->Read(chunk, sizeof chunk), 100000);
  // Running GetFile again executes the same command while outrun still has unread data. outrun's
  // next read therefore fails with the message below, and fresh reads all of its own data.
  std::unique_ptr<TStream> fresh = proxy->GetFile("c", 0, 0, size, false);
  try {
    ReadAll(*outrun);
    FAIL() << "read on";
  } catch (const RemoteError& e) {
    EXPECT_STREQ(e.what(), "Command closed or executed again");
  }
  EXPECT_EQ(ReadAll(*fresh), std::string(3000000, 'c'));
  EXPECT_FALSE(proxy->DirExists("no"));
}

// A server error stays with its own call; the calls around it and a call
// dropped untaken leave the connection in step.
TEST_F(ProxyTest, ErrorOfACallSentAheadIsRaisedWhenTaken) {
  srv::RegisterCatalogueMethod(table, "GetFile", [](MethodCall& c) {
    // The error's code 4 and text are carried back to the client on this call only.
    if (c.Text(0) == "bad") throw RemoteError(4, "File does not exist: bad");
    c.SetStream(5, std::make_unique<TMemoryStream>(c.Text(0)));
  });
  srv::RegisterCatalogueMethod(table, "DirExists", [](MethodCall& c) { c.SetBool(1, c.Text(0) == "yes"); });
  Start();
  auto good = proxy->SendGetFile("good", 0, 0, 0, false);
  auto bad = proxy->SendGetFile("bad", 0, 0, 0, false);
  auto dropped = proxy->SendGetFile("dropped", 0, 0, 0, false);
  auto last = proxy->SendGetFile("last", 0, 0, 0, false);
  int64_t size = 0;
  try {
    proxy->TakeGetFile(std::move(bad), size);
    FAIL() << "no error";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.Code(), 4);
    EXPECT_STREQ(e.what(), "File does not exist: bad");
  }
  // Dropped without being taken; the calls after it still receive their own answers.
  dropped.reset();
  EXPECT_EQ(ReadAll(*proxy->TakeGetFile(std::move(last), size)), "last");
  EXPECT_EQ(ReadAll(*proxy->TakeGetFile(std::move(good), size)), "good");
  EXPECT_TRUE(proxy->DirExists("yes"));
  EXPECT_FALSE(proxy->DirExists("no"));
}

// An older server declares ScratchDir at index 3 and no minor version.
TEST_F(ProxyTest, VerifyPlatformReadsBothLayouts) {
  // Registered by hand with the older five-parameter layout: no minor version, ScratchDir in slot
  // 3, and the result in slot 4.
  table.Register("TServerMethods.VerifyPlatform",
                 {P{"APlatform", ParamKind::Text, Dir::In}, P{"ServerPlatform", ParamKind::Text, Dir::Out},
                  P{"ServerMajorVersion", ParamKind::Int32, Dir::Out}, P{"ScratchDir", ParamKind::Text, Dir::Out},
                  P{"", ParamKind::Boolean, Dir::Result}},
                 [](MethodCall& c) {
                   c.SetText(1, "OSX32");
                   c.SetInt32(2, 101);
                   c.SetText(3, "/old/scratch");
                   c.SetBool(4, c.Text(0) == "OSX32");
                 });
  Start();
  std::string platform, scratch;
  int32_t major = 0, minor = 77;
  EXPECT_TRUE(proxy->VerifyPlatform("OSX32", platform, major, minor, scratch));
  EXPECT_EQ(platform, "OSX32");
  EXPECT_EQ(major, 101);
  // minor started at 77 and is reset to 0 because the old layout has no such output.
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(scratch, "/old/scratch");
  EXPECT_FALSE(proxy->VerifyPlatform("Win64", platform, major, minor, scratch));
}

TEST_F(ProxyTest, VerifyPlatformReadsTheCurrentLayout) {
  // The current layout: minor version in slot 3, ScratchDir in slot 4, and the result in slot 5.
  srv::RegisterCatalogueMethod(table, "VerifyPlatform", [](MethodCall& c) {
    c.SetText(1, "Linux64");
    c.SetInt32(2, 101);
    c.SetInt32(3, 140);
    c.SetText(4, "/srv/scratch");
    c.SetBool(5, true);
  });
  Start();
  std::string platform, scratch;
  int32_t major = 0, minor = 0;
  EXPECT_TRUE(proxy->VerifyPlatform("Linux64", platform, major, minor, scratch));
  EXPECT_EQ(major, 101);
  EXPECT_EQ(minor, 140);
  EXPECT_EQ(scratch, "/srv/scratch");
}

TEST_F(ProxyTest, RemoteGetDevicesSendsOnlyDevice) {
  size_t count = 0;
  bool device = false;
  srv::RegisterCatalogueMethod(table, "GetDevices", [&](MethodCall& c) {
    count = c.Count();
    device = c.Bool(0);
    c.SetJson(1, json::array({"dev1"}));
  });
  Start();
  // Neither the SDK path nor the emulator path is sent; only Device and the result slot reach the
  // server.
  EXPECT_EQ(proxy->GetDevices("C:\\sdk", "D:\\emu", true), json::array({"dev1"}));
  EXPECT_EQ(count, 2u);  // Device and the result
  EXPECT_TRUE(device);
  EXPECT_EQ(CountOf(written, "sdk"), 0);
  EXPECT_EQ(CountOf(written, "emu"), 0);
}

TEST_F(ProxyTest, ClearResourcesUsesTheAdministrativeName) {
  table.Register("SLAdmin.ClearResources", {P{"", ParamKind::Boolean, Dir::Result}},
                 [](MethodCall& c) { c.SetBool(0, true); });
  Start();
  EXPECT_TRUE(proxy->ClearResources());
  // Only the administrative name is registered, so success alone shows which name was used, and
  // the count confirms the other name never appears.
  EXPECT_EQ(CountOf(written, "TServerMethods.ClearResources"), 0);
}

TEST_F(ProxyTest, FailedPreparationStaysAndLaterCallsFailWithInvalidOrdinal) {
  Start();  // the server offers no DirExists
  try {
    proxy->DirExists("x");
    FAIL() << "the preparation should fail";
  } catch (const RemoteError& e) {
    // The first error comes from preparation and names the method.
    EXPECT_NE(std::string(e.what()).find("DirExists"), std::string::npos) << e.what();
  }
  written.clear();
  try {
    proxy->DirExists("x");
    FAIL() << "the second call should fail";
  } catch (const RemoteError& e) {
    // The failed command is kept, so the second call is not prepared again and fails with this
    // message instead.
    EXPECT_STREQ(e.what(), "Invalid Ordinal:  0");
  }
  EXPECT_EQ(CountOf(written, kPrepare), 0);
}

TEST_F(ProxyTest, ServerErrorsPassThroughWithTheirCode) {
  srv::RegisterCatalogueMethod(table, "SetEnvEx", [](MethodCall&) { throw RemoteError(77, "no such thing"); });
  Start();
  try {
    proxy->SetEnvEx("A", "B");
    FAIL();
  } catch (const RemoteError& e) {
    // The server's code and text reach the caller unchanged.
    EXPECT_EQ(e.Code(), 77);
    EXPECT_STREQ(e.what(), "no such thing");
  }
}

// A callback that records each argument and answers true, used to see what a local-only method
// reports.
class RecordingCallback : public RemoteCallback {
 public:
  json Execute(const json& argument) override {
    calls.push_back(argument);
    return json(true);
  }
  std::vector<json> calls;
};

TEST_F(ProxyTest, LocalOnlyMethodsSendNothing) {
  Start();
  written.clear();
  auto listener = std::make_shared<RecordingCallback>();
  EXPECT_FALSE(proxy->StartAndroidEmulator("a", "b", "emu", listener));
  ASSERT_EQ(listener->calls.size(), 1u);
  // StartAndroidEmulator reports [3] once to the listener and returns false; with no listener it
  // just returns false.
  EXPECT_EQ(listener->calls[0], json::array({3}));
  EXPECT_FALSE(proxy->StartAndroidEmulator("a", "b", "emu", nullptr));
  EXPECT_FALSE(proxy->CreateAndroidPackageFile("", "", "", "", "", "", "", "", false));
  EXPECT_FALSE(proxy->JarSignApplication("", "", "", "", "", "", "", "", false));
  EXPECT_FALSE(proxy->ZipAlignApplication("", "", "", 4));
  EXPECT_FALSE(proxy->StripDebug("", "", ""));
  EXPECT_FALSE(proxy->GenerateKeyPair("", "", "", 0, "", "", "", 0, "", ""));
  EXPECT_FALSE(proxy->CreateUWPPackageFile("", "", ""));
  EXPECT_FALSE(proxy->SignUWPPackage("", "", "", "", ""));
  EXPECT_FALSE(proxy->GetAndroidTargets("").has_value());
  EXPECT_EQ(proxy->GetAndroidLauncher("", "", true), "");
  // None of these methods wrote anything to the connection.
  EXPECT_TRUE(written.empty());
}

TEST(ProxyConstructionTest, NeedsAConnection) {
  try {
    TServerMethodsClient proxy(nullptr, false);
    FAIL();
  } catch (const std::exception& e) {
    // The constructor throws when it is given no connection.
    EXPECT_STREQ(e.what(), "Connection cannot be nil.  Make sure the connection has been opened.");
  }
}

}  // namespace
