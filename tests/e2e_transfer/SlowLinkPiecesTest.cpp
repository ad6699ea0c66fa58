// tdclient and tdserver through the link emulator (5 ms round trip, 100
// Mbit/s), where every piece of a large file keeps its reader waiting: the
// server reading an upload and the client reading a download each get a
// window of pieces asked ahead, several on the way at once and some past the
// file's end. The file goes up and comes back whole, sent ahead and one call
// at a time.
#include <cstdint>
#include <string>

#include "tests/e2e_transfer/TransferTestSupport.h"

namespace transfertest {
namespace {

using testsupport::ReadFile;

class SlowLinkPiecesTest : public TransferTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    sendAhead_ = GetParam();
    TransferTest::SetUp();
  }
};

TEST_P(SlowLinkPiecesTest, AFileOfManyPiecesGoesUpAndComesBackWhole) {
  testsupport::ServerProcess link(TD_LINK_EMULATOR_EXE, {"--target", std::to_string(server_->port()), "--rtt-ms",
                                                         "5", "--rate-mbit", "100"});
  ASSERT_TRUE(link.ok()) << link.startupOutput();
  testsupport::RunResult r = Client({"-l", "-h127.0.0.1", "-p" + std::to_string(link.port()), "-mLinux64",
                                     "-pwsecret", "-s" + sysroot(), "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string content;
  uint32_t x = 2024;
  for (int i = 0; i < (3 << 20) + 4321; ++i) {
    x = x * 1103515245u + 12345u;
    content += static_cast<char>(x >> 24);
  }
  MakeFile(data_.Sub("big.bin"), content, 1700000300);

  r = Client({"-u=" + data_.Sub("big.bin") + ",slow", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(ReadFile(scratch() + "/slow/big.bin") == content);
  r = Client({"-g=" + scratch() + "/slow/big.bin," + data_.Sub("back"), "p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(ReadFile(data_.Sub("back") + "/big.bin") == content);
}

INSTANTIATE_TEST_SUITE_P(SendAhead, SlowLinkPiecesTest, ::testing::Values("", "0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).empty() ? "Ahead" : "OneAtATime";
                         });

}  // namespace
}  // namespace transfertest
