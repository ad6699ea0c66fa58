// The local runner fails an operation whose listener answers with no code,
// with a text naming the answer, instead of taking junk for an answer; a
// copy that fails leaves no partial file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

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
    EXPECT_FALSE(std::filesystem::exists(dir.Sub("p.bin"))) << junk.dump();  // no partial file left
  }
}

// Junk after the first block, a listener that raises, a stream that breaks:
// the copy fails and what it had written goes.
TEST(LocalCallbackJunk, AFailedCopyLeavesNoPartialFile) {
  class BreakingStream : public TMemoryStream {
   public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* buffer, int64_t count) override {
      if (Seek(0, SeekOrigin::Current) > 0) throw std::runtime_error("stream broke");
      return TMemoryStream::Read(buffer, count);
    }
  };
  struct Case {
    const char* what;
    std::function<json(const json&)> answer;
    bool breaks;
  } cases[] = {
      {"junk after the first block", [](const json& arg) { return arg == "16384" ? json("1") : json("junk"); }, false},
      {"a listener that raises", [](const json& arg) -> json {
         if (arg == "32768") throw std::runtime_error("listener failed");
         return json("1");
       }, false},
      {"a stream that breaks", [](const json&) { return json("1"); }, true},
  };
  testsupport::TempDir dir;
  TLocalMethodsClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TMemoryStream> stream = c.breaks ? std::make_unique<BreakingStream>(std::string(50000, 'z'))
                                                     : std::make_unique<TMemoryStream>(std::string(50000, 'z'));
    auto callback = std::make_shared<RecordingCallback>(c.answer);
    EXPECT_FALSE(client.PutFileEx(dir.path(), "p.bin", 738000, 0, 50000, stream.get(), 0, callback));
    EXPECT_FALSE(client.LastError().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.Sub("p.bin")));
  }
}

}  // namespace
