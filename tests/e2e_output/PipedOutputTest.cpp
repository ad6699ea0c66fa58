// Output through a pipe: every line leaves tdclient when it is complete, not
// when the program ends.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e_output/OutputTestFixture.h"

namespace outputtest {
namespace {

using PipedOutputTest = OutputTest;

TEST_F(PipedOutputTest, LinesArriveWhileTheTransferIsHeld) {
  const std::string big = data_.Sub("big.bin");
  transfertest::MakeFile(big, std::string(4 << 20, 'b'), 1700000000);
  // The relay lets the first megabyte through, then holds the upload.
  GateRelay gate(server_->port(), 1 << 20);
  ProfileFor(gate.port());
  auto client = Start({"-u=" + big + ",in", "p"});

  // The upload is held: whatever tdclient wrote before it is in the pipe now.
  ASSERT_TRUE(gate.WaitUntilHolding());
  client->ReadAvailable();
  EXPECT_TRUE(client->Running());
  EXPECT_EQ(client->output(), "Tandem Client  Version 10.1.1.33\n\nConnecting to 127.0.0.1 on port " +
                                  std::to_string(gate.port()) + "... \nCopying file(s)...\n");
  gate.Open();
  EXPECT_EQ(client->Finish(), 0);
  EXPECT_EQ(testsupport::Lines(client->output()).back(), "Total file(s) copied: 1 file(s)  4,194,304 bytes");
  EXPECT_EQ(testsupport::ReadFile(scratch() + "/in/big.bin").size(), size_t{4} << 20);
}

}  // namespace
}  // namespace outputtest
