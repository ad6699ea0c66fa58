// -u, -U, -R, -C and -r against tdserver: trees and single files up, archive
// markers, remote copies, remote deletion and clean with the counters the
// user sees, and removal of cached copies with their emptied folders.
#include <filesystem>

#include "tests/e2e_transfer/TransferTestSupport.h"

namespace transfertest {
namespace {

using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::WriteFile;

class UploadRemoveTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    MakeProfile({});
    src_ = data_.Sub("src");
    MakeFile(src_ + "/a.txt", "alpha\n", 1700000001);
    MakeFile(src_ + "/inc/b.h", "int b;\n", 1700000002);
    MakeFile(src_ + "/inc/deep/c.h", "int c;\n", 1700000003);
    MakeFile(src_ + "/inc/deep/d.txt", "delta\n", 1700000004);
  }
  std::string src_;
};

// The same transfers through each set of transport filters.
class FilteredUploadTest : public UploadRemoveTest, public ::testing::WithParamInterface<const char*> {
 protected:
  FilteredUploadTest() {
    if (*GetParam()) serverExtra_ = {"--filters", GetParam()};
  }
};

INSTANTIATE_TEST_SUITE_P(Filters, FilteredUploadTest, ::testing::ValuesIn(kFilterSets), FilterSetName);

TEST_P(FilteredUploadTest, TreeUploadBelowADestinationAndAgainWithNothingCopied) {
  testsupport::RunResult r = Client({"-v", "-u=" + src_ + "/**,up", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "Copying... ").size(), 4u) << r.out;
  EXPECT_EQ(Lines(r.out).back(), "Total file(s) copied: 4 file(s)  26 bytes");
  EXPECT_EQ(FilesBelow(scratch() + "/up"), (std::vector<std::string>{"a.txt", "inc/b.h", "inc/deep/c.h",
                                                                     "inc/deep/d.txt"}));
  EXPECT_EQ(ReadFile(scratch() + "/up/inc/deep/c.h"), "int c;\n");
  EXPECT_EQ(MtimeSec(scratch() + "/up/inc/deep/c.h"), 1700000003);

  r = Client({"-u=" + src_ + "/**,up", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), Expected({"Copying file(s)...", "Total file(s) copied: 0 file(s)  0 bytes"}));
}

TEST_F(UploadRemoveTest, SelectionsAndTheDriveMappedPlaceWithoutDestination) {
  // The .h files of the whole tree, and a single file without destination.
  testsupport::RunResult r = Client({"-v", "-u=" + src_ + "/**/*.h,hdr", "-u=" + src_ + "/a.txt", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(FilesBelow(scratch() + "/hdr"), (std::vector<std::string>{"inc/b.h", "inc/deep/c.h"}));
  // Without destination a file lands below the scratch folder at its own path.
  EXPECT_EQ(ReadFile(scratch() + src_ + "/a.txt"), "alpha\n");
  EXPECT_EQ(Lines(r.out).back(), "Total file(s) copied: 3 file(s)  20 bytes");
}

TEST_P(FilteredUploadTest, ArchiveUploadLeavesAMarkerThatAnswersTheNextCheck) {
  MakeFile(src_ + "/pkg.zip", std::string(1234, 'z'), 1700000100);
  testsupport::RunResult r = Client({"-v", "-u=" + src_ + "/pkg.zip,arc,2", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(scratch() + "/arc/pkg.zip").size(), 1234u);
  EXPECT_TRUE(Exists(scratch() + "/arc/pkg.zip.__RA1234"));
  r = Client({"-v", "-u=" + src_ + "/pkg.zip,arc,2", "p"});
  EXPECT_EQ(Lines(r.out), Expected({"Copying file(s)...", "Total file(s) copied: 0 file(s)  0 bytes"}));
  // A different size is a different marker: copied again.
  MakeFile(src_ + "/pkg.zip", std::string(1300, 'z'), 1700000100);
  r = Client({"-v", "-u=" + src_ + "/pkg.zip,arc,2", "p"});
  EXPECT_EQ(LinesStartingWith(r.out, "Copying... "), std::vector<std::string>{"Copying... pkg.zip"});
  EXPECT_EQ(ReadFile(scratch() + "/arc/pkg.zip").size(), 1300u);
}

TEST_F(UploadRemoveTest, MissingSourcesFailWithTheirNumbers) {
  struct Case {
    std::string option;
    std::string error;
  } cases[] = {
      {"-u=" + src_ + "/none.txt", "Error: E0004 File does not exist: " + src_ + "/none.txt"},
      {"-u=" + src_ + "/nodir/*.h", "Error: E0005 Directory does not exist: " + src_ + "/nodir/"},
      {"-U=nowhere\\x.txt,dst", "Error: E0004 File does not exist: nowhere\\x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    testsupport::RunResult r = Client({c.option, "p"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(LinesStartingWith(r.out, "Error: "), std::vector<std::string>{c.error}) << r.out;
  }
}

TEST_P(FilteredUploadTest, RemoteCopyDeletionAndClean) {
  ASSERT_EQ(Client({"-u=" + src_ + "/**,up", "p"}).exitCode, 0);
  // -U: a remote file copied to another remote folder, keeping its time.
  testsupport::RunResult r = Client({"-v", "-U=up\\a.txt,copy", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(scratch() + "/copy/a.txt"), "alpha\n");
  EXPECT_EQ(MtimeSec(scratch() + "/copy/a.txt"), 1700000001);
  EXPECT_EQ(Lines(r.out).back(), "Total file(s) copied: 1 file(s)  6 bytes");

  // -C: everything below up that the list does not name goes.
  WriteFile(data_.Sub("keep.txt"), "a.txt\ninc\\b.h\n");
  r = Client({"-v", "-C=up," + data_.Sub("keep.txt"), "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(FilesBelow(scratch() + "/up"), (std::vector<std::string>{"a.txt", "inc/b.h"}));
  EXPECT_EQ(Lines(r.out).back(), "Total file(s) deleted: 2 file(s)  1 dir(s)");

  // -R of a selection with every sub-folder.
  r = Client({"-v", "-R=up\\**", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(FilesBelow(scratch() + "/up").empty());
  EXPECT_EQ(LinesStartingWith(r.out, "Deleting... ").size(), 2u + 1u) << r.out;  // two files, folder inc
  // A path that climbs out of the scratch folder is refused, nothing deleted.
  MakeFile(data_.Sub("outside.txt"), "x", 1700000000);
  r = Client({"-R=..\\..\\" + std::filesystem::path(data_.path()).filename().string() + "\\outside.txt", "p"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Exists(data_.Sub("outside.txt")));
}

// Files of several megabytes, compressible and not, up and back: payloads
// across many frames and reads.
TEST_P(FilteredUploadTest, LargeFilesUpAndBackWhole) {
  std::string text, noise;
  for (int i = 0; text.size() < (3u << 20); ++i) text += "#define SYMBOL_" + std::to_string(i) + " " + std::to_string(i * 7) + "\n";
  uint32_t x = 12345;
  for (int i = 0; i < (2 << 20) + 17; ++i) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>(x >> 24);
  }
  MakeFile(src_ + "/big/text.h", text, 1700000200);
  MakeFile(src_ + "/big/noise.bin", noise, 1700000201);
  testsupport::RunResult r = Client({"-u=" + src_ + "/big/*,big", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(scratch() + "/big/text.h"), text);
  EXPECT_EQ(ReadFile(scratch() + "/big/noise.bin"), noise);
  r = Client({"-g=" + scratch() + "/big/*," + data_.Sub("back"), "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(data_.Sub("back") + "/text.h"), text);
  EXPECT_EQ(ReadFile(data_.Sub("back") + "/noise.bin"), noise);
  EXPECT_EQ(MtimeSec(data_.Sub("back") + "/noise.bin"), 1700000201);
}

TEST_F(UploadRemoveTest, LocalRemovalTakesCachedFilesAndTheFoldersTheyEmptied) {
  ASSERT_EQ(Client({"-g=" + src_ + "/inc/**", "p"}).exitCode, 0);
  ASSERT_TRUE(Exists(Cached(src_ + "/inc/deep/c.h")));
  MakeFile(sysroot() + "/keep.me", "k", 1700000000);
  testsupport::RunResult r = Client({"-v", "-r=" + src_ + "/inc/deep/*.*", "-r=" + src_ + "/inc/b.h", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(Exists(Cached(src_ + "/inc")));
  // The emptied folders up to the sysroot went with them.
  EXPECT_FALSE(Exists(sysroot() + "/" + std::next(std::filesystem::path(src_).begin())->string()));
  EXPECT_EQ(FilesBelow(sysroot()), std::vector<std::string>{"keep.me"});
  EXPECT_TRUE(Exists(sysroot()));
  EXPECT_NE(r.out.find("Total file(s) deleted: 3 file(s)  "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace transfertest
