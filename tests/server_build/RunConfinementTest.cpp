// Run starts only regular files inside the scratch directory, takes only
// NAME=VALUE environment entries, and runs what was uploaded as runnable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "common/Stream.h"
#include "platform/FileSystem.h"
#include "server/FileMethods.h"
#include "server/RunMethods.h"
#include "server/SessionState.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;

class RunConfinement : public ::testing::Test {
 protected:
  // scratch is declared before root and files, so it exists when they are built from its path. The
  // session state uses the same ScratchDir, so the files that PutFile uploads are where RunProgram
  // looks.
  RunConfinement() : root(scratch.path()), files(root) {
    auto settings = std::make_shared<srv::TServerSettings>();
    settings->ScratchDir = scratch.path();
    state = std::make_unique<srv::TSessionState>(settings);
    files.SetPlatform("Linux64");
  }
  // Uploads a script the way a client does; mode 1 is "runnable".
  void Upload(const std::string& dir, const std::string& name, const std::string& body, int32_t mode = 1) {
    TMemoryStream data("#!/bin/sh\n" + body + "\n");
    ASSERT_TRUE(files.PutFile(dir, name, TTimeStamp{739000, 0}, static_cast<int64_t>(data.GetSize()), data, mode))
        << files.GetLastError();
  }
  // Calls RunProgram directly. The callback keeps argument[1] when it is a string and answers "1"
  // to every call. The lines are copied into output so the test can check them after the call.
  bool Run(const std::string& dir, const std::string& name, json env = nullptr) {
    int32_t pid = 0;
    std::vector<std::string> lines;
    srv::TRunCallback callback = [&lines](const json& argument) {
      if (argument.size() > 1 && argument[1].is_string()) lines.push_back(argument[1].get<std::string>());
      return json("1");
    };
    bool ok = srv::RunProgram(*state, srv::TRunRequest{dir, name, "", "", std::move(env)}, callback, &pid);
    output = lines;
    return ok;
  }

  testsupport::TempDir scratch;
  testsupport::TempDir outside;
  srv::TScratchRoot root;
  srv::TFileMethods files;
  std::unique_ptr<srv::TSessionState> state;
  std::vector<std::string> output;
};

TEST_F(RunConfinement, UploadedRunnableScriptRuns) {
  Upload("app", "hello.sh", "echo hello-$GREETING");
  ASSERT_TRUE(Run("app", "hello.sh", json::array({"GREETING=world"}))) << state->LastError;
  EXPECT_NE(std::find(output.begin(), output.end(), "hello-world"), output.end());
}

TEST_F(RunConfinement, OnlyRegularFilesInsideTheScratchDirectoryRun) {
  std::string err;
  testsupport::WriteFile(outside.Sub("tool.sh"), "#!/bin/sh\necho escaped\n");
  ASSERT_EQ(chmod(outside.Sub("tool.sh").c_str(), 0755), 0);
  Upload("app", "real.sh", "echo inside");
  // Sets up a link to a host program, a folder linking outside scratch, and a link to a file that
  // is inside scratch.
  ASSERT_TRUE(platform::CreateSymLink("/bin/sh", scratch.Sub("app/sh"), &err)) << err;
  ASSERT_TRUE(platform::CreateSymLink(outside.path(), scratch.Sub("linked"), &err)) << err;
  ASSERT_TRUE(platform::CreateSymLink(scratch.Sub("app/real.sh"), scratch.Sub("app/alias.sh"), &err)) << err;
  struct {
    const char* dir;
    const char* name;
  } refused[] = {
      {"app", "sh"},            // a link to a program of the host
      {"app", "alias.sh"},      // a link, even to a file inside
      {"linked", "tool.sh"},    // a folder that is a link to the outside
      {"", "\\bin\\sh"},        // an absolute path
      {"..\\..", "bin\\sh"},    // climbing out
      {"", "app"},              // a folder
  };
  // Every refused case must fail, set LastError, and print nothing containing "escaped", the word
  // the outside script would print.
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.dir) + " " + r.name);
    EXPECT_FALSE(Run(r.dir, r.name));
    EXPECT_FALSE(state->LastError.empty());
    for (const std::string& line : output) EXPECT_EQ(line.find("escaped"), std::string::npos);
  }
}

TEST_F(RunConfinement, EnvironmentEntriesMustBeNameEqualsValue) {
  Upload("app", "env.sh", "echo \"[$A_1]\"");
  for (const char* bad : {"-i", "-u=PATH", "=x", "1A=b", "A B=c", "NOEQUALS", "--=x", "A-B=c"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Run("app", "env.sh", json::array({bad})));
    EXPECT_NE(state->LastError.find("NAME=VALUE"), std::string::npos) << state->LastError;
  }
  // Only the first '=' splits an entry, so A_1 becomes "x=y". An empty value such as "_B=" is
  // accepted.
  ASSERT_TRUE(Run("app", "env.sh", json::array({"A_1=x=y", "_B="}))) << state->LastError;
  EXPECT_NE(std::find(output.begin(), output.end(), "[x=y]"), output.end());
}

}  // namespace
