// tdclient <profile>, -ai, -al, -af and -g against tdserver: an SDK-like tree
// mirrored into the sysroot, mirrored again with nothing copied, a changed
// file copied again, -k, the error limit, an entry that cannot be fetched,
// and downloads to a named folder; each with calls sent ahead and with
// TDCLIENT_SEND_AHEAD=0 (one call at a time), which must not change a line.
#include <filesystem>

#include "tests/e2e_transfer/TransferTestSupport.h"

namespace transfertest {
namespace {

using testsupport::Lines;
using testsupport::ReadFile;

std::string Thousands(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Total(int files, int64_t bytes) {
  return "Total file(s) copied: " + std::to_string(files) + " file(s)  " + Thousands(bytes) + " bytes";
}

// An SDK-like tree and a profile that mirrors it.
class MirrorFixture : public TransferTest {
 protected:
  void Prepare() {
    tree_ = MakeSdkTree(data_.path());
    const std::string& s = tree_.sdk;
    MakeProfile({"-ai=" + s + "/usr/include/**", "-al=" + s + "/usr/lib/",
                 "-af=" + s + "/System/Library/Frameworks/Foo;" + s + "/System/Library/Frameworks/Stub"});
  }
  void FirstMirrorThenNothingThenOneChange();
  SdkTree tree_;
};

// Calls sent ahead ("") or one at a time ("0").
class MirrorTest : public MirrorFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    sendAhead_ = GetParam();
    TransferTest::SetUp();
    Prepare();
  }
};

// The same mirror through each set of transport filters.
class FilteredMirrorTest : public MirrorFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (*GetParam()) serverExtra_ = {"--filters", GetParam()};
    TransferTest::SetUp();
    Prepare();
  }
};

INSTANTIATE_TEST_SUITE_P(Filters, FilteredMirrorTest, ::testing::ValuesIn(kFilterSets), FilterSetName);

TEST_P(MirrorTest, FirstMirrorFetchesTheTreeAndASecondCopiesNothing) { FirstMirrorThenNothingThenOneChange(); }
TEST_P(FilteredMirrorTest, FirstMirrorFetchesTheTreeAndASecondCopiesNothing) {
  FirstMirrorThenNothingThenOneChange();
}

void MirrorFixture::FirstMirrorThenNothingThenOneChange() {
  testsupport::RunResult r = Client({"p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), Expected({"Copying file(s)...", Total(tree_.files, tree_.bytes)}));

  const std::string s = tree_.sdk;
  const std::string fw = s + "/System/Library/Frameworks/Foo.framework";
  // Contents and whole-second time stamps of the cached copies.
  for (const std::string rel : {"/usr/include/d3/s1/h4.h", "/usr/lib/libz.tbd", "/usr/lib/libc.a",
                                "/System/Library/Frameworks/Foo.framework/Versions/A/Foo",
                                "/System/Library/Frameworks/Stub.framework/Stub.tbd"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(ReadFile(Cached(s + rel)), ReadFile(s + rel));
    EXPECT_EQ(MtimeSec(Cached(s + rel)), MtimeSec(s + rel));
  }
  EXPECT_EQ(FilesBelow(Cached(s + "/usr/include")).size(), 300u);
  // The linked main file: its target is cached, the link file names it relatively.
  EXPECT_EQ(ReadFile(Cached(fw + "/Foo.lnk")), "\xEF\xBB\xBFVersions/A/Foo");
  EXPECT_FALSE(Exists(Cached(fw + "/Foo")));
  EXPECT_TRUE(Exists(Cached(fw + "/Headers/Foo.h")));
  EXPECT_TRUE(Exists(Cached(fw + "/Frameworks/Inner.framework/Inner")));
  EXPECT_TRUE(Exists(Cached(fw + "/Frameworks/Inner.framework/Headers/Inner.h")));
  EXPECT_FALSE(Exists(Cached(fw + "/Resources/Info.plist")));
  EXPECT_TRUE(Exists(Cached(s + "/System/Library/Frameworks/Stub.framework/Other.tbd")));
  // Nothing outside the sysroot.
  EXPECT_EQ(FilesBelow(home_.path() + "/sysroot").size(), static_cast<size_t>(tree_.files) + 1);  // + Foo.lnk

  r = Client({"-v", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), Expected({"Copying file(s)...", Total(0, 0)}));

  MakeFile(tree_.aHeader, "#define CHANGED 1\n", 1800000000);
  r = Client({"-v", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), Expected({"Copying file(s)...", "Copying... h4.h", Total(1, 18)}));
  EXPECT_EQ(ReadFile(Cached(tree_.aHeader)), "#define CHANGED 1\n");
  EXPECT_EQ(MtimeSec(Cached(tree_.aHeader)), 1800000000);
}

TEST_P(MirrorTest, KeepLeavesADifferingCachedCopy) {
  ASSERT_EQ(Client({"p"}).exitCode, 0);
  MakeFile(Cached(tree_.aHeader), "local edit\n", 1600000000);
  testsupport::RunResult r = Client({"-k", "-v", "-ai=" + tree_.sdk + "/usr/include/d3/s1/", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), Expected({"Copying file(s)...", Total(0, 0)}));
  EXPECT_EQ(ReadFile(Cached(tree_.aHeader)), "local edit\n");
  // Without -k the cached copy is replaced.
  r = Client({"-v", "-ai=" + tree_.sdk + "/usr/include/d3/s1/", "p"});
  EXPECT_EQ(LinesStartingWith(r.out, "Copying... "), std::vector<std::string>{"Copying... h4.h"});
  EXPECT_EQ(ReadFile(Cached(tree_.aHeader)), ReadFile(tree_.aHeader));
}

TEST_P(MirrorTest, ErrorLimitEndsTheDownloadsAtTheThirdMissingFile) {
  const std::string m = tree_.sdk + "/missing";
  testsupport::RunResult r =
      Client({"-e3", "-v", "-g=" + m + "1.h", "-g=" + m + "2.h", "-g=" + m + "3.h", "-g=" + m + "4.h", "p"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "Warning: W0014 Cannot copy file: ").size(), 2u) << r.out;
  std::vector<std::string> errors = LinesStartingWith(r.out, "Error: ");
  ASSERT_EQ(errors.size(), 1u) << r.out;
  EXPECT_EQ(errors[0].rfind("Error: E0004 File does not exist: ", 0), 0u) << errors[0];
  EXPECT_EQ(Lines(r.out).back(), Total(0, 0));
}

// A named pipe in the tree is listed like a file but cannot be fetched: the
// run reports it (while fetching the files around it ahead) and mirrors the
// rest, and never waits on the pipe.
TEST_P(MirrorTest, UnreadableEntryIsReportedAndTheRestArrives) {
  const std::string pipe = tree_.sdk + "/usr/include/d3/s1/pipe.h";
  ASSERT_EQ(testsupport::Run("/usr/bin/mkfifo", {pipe}).exitCode, 0);
  testsupport::RunResult r = Client({"-e3", "-v", "p"});
  std::vector<std::string> warnings = LinesStartingWith(r.out, "Warning: W0014 Cannot copy file: ");
  ASSERT_EQ(warnings.size(), 1u) << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out;  // one failure is within the limit of -e3
  EXPECT_EQ(warnings[0].rfind("Warning: W0014 Cannot copy file: pipe.h (File does not exist: ", 0), 0u) << warnings[0];
  EXPECT_EQ(Lines(r.out).back(), Total(tree_.files, tree_.bytes)) << r.out;
  EXPECT_EQ(FilesBelow(Cached(tree_.sdk + "/usr/include")).size(), 300u);
  EXPECT_FALSE(Exists(Cached(pipe)));
}

TEST_P(MirrorTest, GetToANamedFolderAndBelowTheSysroot) {
  const std::string out = data_.Sub("out");
  testsupport::RunResult r = Client({"-v", "-g=" + tree_.aHeader + "," + out,
                                     "-g=" + tree_.sdk + "/usr/lib/*.a,rel", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(out + "/h4.h"), ReadFile(tree_.aHeader));
  EXPECT_EQ(MtimeSec(out + "/h4.h"), MtimeSec(tree_.aHeader));
  EXPECT_EQ(FilesBelow(sysroot() + "/rel"), std::vector<std::string>{"libc.a"});
  EXPECT_EQ(Lines(r.out).back(), Total(2, 5000 + static_cast<int64_t>(ReadFile(tree_.aHeader).size())));
}

TEST_P(MirrorTest, EmptyRemoteFileArrivesEmptyWithItsTime) {
  MakeFile(tree_.sdk + "/usr/lib/empty.a", "", 1650000000);
  testsupport::RunResult r = Client({"-v", "-g=" + tree_.sdk + "/usr/lib/empty.a", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), Expected({"Copying file(s)...", "Copying... empty.a", Total(1, 0)}));
  EXPECT_EQ(ReadFile(Cached(tree_.sdk + "/usr/lib/empty.a")), "");
  EXPECT_EQ(MtimeSec(Cached(tree_.sdk + "/usr/lib/empty.a")), 1650000000);
}

// A file of several stream pieces (each asked ahead of the reader, or only
// when the reader needs it) arrives whole.
TEST_P(MirrorTest, AFileOfManyPiecesArrivesWhole) {
  std::string content(3 * 1024 * 1024 + 777, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  const std::string big = tree_.sdk + "/usr/lib/big.a";
  MakeFile(big, content, 1650000000);
  const std::string out = data_.Sub("out");
  testsupport::RunResult r = Client({"-v", "-g=" + big + "," + out, "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(ReadFile(out + "/big.a") == content);
  EXPECT_EQ(Lines(r.out).back(), Total(1, static_cast<int64_t>(content.size())));
}

INSTANTIATE_TEST_SUITE_P(SendAhead, MirrorTest, ::testing::Values("", "0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).empty() ? "Ahead" : "OneAtATime";
                         });

}  // namespace
}  // namespace transfertest
