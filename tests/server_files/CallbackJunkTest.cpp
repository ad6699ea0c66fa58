// tdserver fails an upload whose progress answer is no code, with a text
// naming the answer, and leaves no partial file behind.
#include <gtest/gtest.h>

#include "common/Stream.h"
#include "platform/FileSystem.h"
#include "server/FileMethods.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;

TEST(ServerCallbackJunk, AProgressAnswerThatIsNoCodeFailsTheUpload) {
  testsupport::TempDir tmp;
  std::string err;
  platform::CreateDirs(tmp.Sub("scratch"), &err);
  srv::TScratchRoot root(tmp.Sub("scratch"));
  srv::TFileMethods files(root);
  files.SetPlatform("OSX64");
  for (const json& junk : {json("go on"), json(nullptr), json(1.5)}) {
    int calls = 0;
    srv::TClientCallback callback = [&](const json&) { return ++calls == 1 ? json("1") : junk; };
    TMemoryStream in(std::string(50000, 'y'));
    EXPECT_FALSE(files.PutFile("d", "junk", TTimeStamp{739000, 0}, 50000, in, 0, callback)) << junk.dump();
    EXPECT_NE(files.GetLastError().find("where a number was expected"), std::string::npos) << junk.dump();
    EXPECT_FALSE(platform::PathExists(tmp.Sub("scratch/d/junk"))) << junk.dump();
  }
}

}  // namespace
