// The local runner fails an operation whose listener answers with no code,
// with a text naming the answer, instead of taking junk for an answer.
#include <gtest/gtest.h>

#include "common/TimeStamp.h"
#include "local/RALocalProxy.h"
#include "platform/FileSystem.h"
#include "tests/local/LocalTestUtil.h"

using localtest::RecordingCallback;
using nlohmann::json;

namespace {

TEST(LocalCallbackJunk, AProgressAnswerThatIsNoCodeFailsTheCopy) {
  testsupport::TempDir dir;
  TLocalMethodsClient client;
  for (const json& junk : {json("yes"), json(nullptr), json::array()}) {
    TMemoryStream stream(std::string(50000, 'z'));
    auto callback = std::make_shared<RecordingCallback>([&](const json& arg) {
      return arg.get<std::string>().back() == platform::kPathSeparator ? json("1") : junk;
    });
    EXPECT_FALSE(client.PutFileEx(dir.path(), "p.bin", 738000, 0, 50000, &stream, 0, callback)) << junk.dump();
    EXPECT_NE(client.LastError().find("where a number was expected"), std::string::npos) << client.LastError();
  }
}

}  // namespace
