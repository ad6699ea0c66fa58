// Sizes travel as 64-bit numbers: an upload announced as 2 GiB and more that
// brings five bytes is never taken as complete.
#include <gtest/gtest.h>

#include "common/Stream.h"
#include "platform/FileSystem.h"
#include "proxy/RAClientProxy.h"
#include "server/ConnectionMethods.h"
#include "server/FileMethodsRegistration.h"
#include "server/SessionState.h"
#include "tests/proxy/LoopbackFixture.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(LargeSize, ShortUploadAnnouncedBeyondTwoGiBIsNeverComplete) {
  testsupport::TempDir scratch;
  auto settings = std::make_shared<srv::TServerSettings>();
  settings->ScratchDir = scratch.path();
  MethodTable table;
  srv::InstallSessionState(table, settings);
  srv::RegisterConnectionMethods(table);
  srv::RegisterFileMethods(table);
  testsupport::LoopbackServer server(table);
  std::string written;
  auto connection = server.Connect(&written);
  TServerMethodsClient proxy(connection.get(), false);
  // The sizes are just above 2^31 and 2^32, plus 3 GiB. Cut to 32 bits, 2^32 + 5 would become 5
  // and match the five bytes sent, and 2^31 + 5 would turn negative. Either one being accepted
  // would show the size was cut short.
  for (int64_t announced : {(int64_t{1} << 31) + 5, (int64_t{1} << 32) + 5, (int64_t{3} << 30)}) {
    SCOPED_TRACE(announced);
    TMemoryStream data("12345");
    EXPECT_FALSE(proxy.PutFile("up", "big.bin", 739000, 0, announced, &data, 0));
    EXPECT_FALSE(platform::PathExists(scratch.Sub("up/big.bin")));
  }
  TMemoryStream exact("12345");
  // The control case: announcing exactly 5 bytes and sending 5 succeeds, and the file holds them.
  EXPECT_TRUE(proxy.PutFile("up", "small.bin", 739000, 0, 5, &exact, 0));
  EXPECT_EQ(testsupport::ReadFile(scratch.Sub("up/small.bin")), "12345");

  // A 3 GiB file (sparse) is listed with its whole size.
  std::string error;
  auto big = platform::TFileStream::Open(scratch.Sub("up/huge.bin"), platform::OpenMode::Create, &error);
  // `Truncate` extends the file to 3 GiB without writing data. The reset closes it before the
  // listing.
  ASSERT_TRUE(big && big->Truncate(int64_t{3} << 30)) << error;
  big.reset();
  nlohmann::json listing = proxy.ListFiles("up", 0, true);
  bool found = false;
  // The listing is read as records of five starting at index 1: the name at `i` and the size as a
  // decimal string at `i`+4. 3 << 30 is 3221225472, beyond the 32-bit signed range.
  for (size_t i = 1; i + 4 < listing.size(); i += 5) {
    if (listing[i] != "huge.bin") continue;
    found = true;
    EXPECT_EQ(listing[i + 4], "3221225472");
  }
  EXPECT_TRUE(found) << listing.dump();
}

}  // namespace
