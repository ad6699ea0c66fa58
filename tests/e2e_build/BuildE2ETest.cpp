// tdclient's build options against tdserver on 127.0.0.1. The server runs
// with a PATH of its own: an empty tool folder (a Linux host has no codesign
// or lipo), or small stand-in tools that record their command line and do
// what the test needs (succeed, fail, make the output file, or end the server
// in the middle of the call).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::ServerProcess;
using testsupport::WriteFile;

class BuildE2E : public ::testing::Test {
 protected:
  void SetUp() override { mkdir(Bin().c_str(), 0755); }

  std::string Bin() const { return tools_.Sub("bin"); }
  std::string Recorded(const std::string& tool) const { return ReadFile(tools_.Sub(tool + ".args")); }

  // A stand-in tool: records its arguments one a line, then runs body.
  void Tool(const std::string& name, const std::string& body) {
    std::string path = Bin() + "/" + name;
    WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + tools_.Sub(name + ".args") + "'\n" +
                        body + "\n");
    chmod(path.c_str(), 0755);
  }

  // Starts the server with only the stand-in tools and the system's basics
  // on its PATH, and saves the profile "mac1" for it.
  void StartServer() {
    testsupport::RunOptions options;
    options.env["PATH"] = Bin() + ":/usr/bin:/bin";
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--root", root_.path(), "--platform", "Linux64"}, options);
    ASSERT_TRUE(server_->ok()) << server_->startupOutput();
    RunResult r = Client({"-l", "-h127.0.0.1", "-p" + std::to_string(server_->port()), "-mLinux64", "mac1"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  RunResult Client(const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.env = {{"HOME", home_.path()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", ""},
                   {"QWSAppDataBaseDir", ""}, {"QWSPROFILESDIR", ""}, {"QWS", ""}, {"USERNAME", "tester"},
                   {"LC_ALL", "C"}};
    options.cwd = home_.path();
    return testsupport::Run(TD_CLIENT_EXE, args, options);
  }

  // The lines after the banner, the empty line and the connecting line.
  std::vector<std::string> Reported(const RunResult& r) {
    std::vector<std::string> lines = Lines(r.out);
    return lines.size() > 3 ? std::vector<std::string>(lines.begin() + 3, lines.end()) : std::vector<std::string>{};
  }

  testsupport::TempDir home_;
  testsupport::TempDir root_;
  testsupport::TempDir tools_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(BuildE2E, CodeSignOnAHostWithoutTheToolNamesIt) {
  StartServer();
  RunResult r = Client({"-c=app.app,Developer", "mac1"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // Code 7 (no such tool) with the operation code 1 * 256.
  EXPECT_EQ(Reported(r), (std::vector<std::string>{"Error: E0263 This build host has no codesign tool"}));
}

TEST_F(BuildE2E, CodeSignThatSucceedsEndsWithZero) {
  Tool("codesign", "exit 0");
  StartServer();
  RunResult r = Client({"-c=Payload\\app.app,Apple Development: Tester (TEAM1),ent.plist", "mac1"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Reported(r).empty()) << r.out;
  EXPECT_EQ(Lines(Recorded("codesign")),
            (std::vector<std::string>{"--force", "--sign", "Apple Development: Tester (TEAM1)", "--entitlements",
                                      root_.path() + "/ent.plist", root_.path() + "/Payload/app.app"}));
}

TEST_F(BuildE2E, FailingToolGivesItsOutputUnderTheOperationNumber) {
  Tool("codesign", "echo 'app.app: no identity found' >&2\nexit 1");
  StartServer();
  RunResult r = Client({"-c=app.app,Nobody", "mac1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Reported(r), (std::vector<std::string>{"Error: E0264 Unable to execute '" + Bin() + "/codesign' (Error 1)",
                                                   "Error: E0264 app.app: no identity found"}));
}

TEST_F(BuildE2E, ConnectionLostDuringTheCallIsARaisedError) {
  Tool("codesign", "kill -9 $PPID\nsleep 5");
  StartServer();
  RunResult r = Client({"-c=app.app,Developer", "-u=" + home_.Sub("never.txt"), "mac1"});
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> lines = Reported(r);
  ASSERT_FALSE(lines.empty()) << r.out;
  EXPECT_EQ(lines[0].rfind("Error: E0265 ", 0), 0u) << r.out;
  for (const std::string& line : lines) EXPECT_EQ(line.find("Copying"), std::string::npos) << r.out;
}

TEST_F(BuildE2E, UniversalFileKeepsOrRemovesItsSources) {
  // lipo -create A B -output OUT: writes OUT.
  Tool("lipo", "while [ $# -gt 1 ]; do [ \"$1\" = -output ] && echo fat > \"$2\"; shift; done");
  StartServer();
  WriteFile(root_.Sub("a.o"), "a");
  WriteFile(root_.Sub("b.o"), "b");
  RunResult kept = Client({"-un=a.o,b.o,fat.o,1", "mac1"});
  EXPECT_EQ(kept.exitCode, 0) << kept.out;
  EXPECT_EQ(ReadFile(root_.Sub("fat.o")), "fat\n");
  EXPECT_EQ(ReadFile(root_.Sub("a.o")), "a");
  EXPECT_EQ(ReadFile(root_.Sub("b.o")), "b");

  RunResult removed = Client({"-un=a.o,b.o,fat2.o", "mac1"});
  EXPECT_EQ(removed.exitCode, 0) << removed.out;
  EXPECT_EQ(ReadFile(root_.Sub("fat2.o")), "fat\n");
  struct stat st;
  EXPECT_NE(stat(root_.Sub("a.o").c_str(), &st), 0);
  EXPECT_NE(stat(root_.Sub("b.o").c_str(), &st), 0);
  EXPECT_EQ(Lines(Recorded("lipo")), (std::vector<std::string>{"-create", root_.path() + "/a.o", root_.path() + "/b.o",
                                                               "-output", root_.path() + "/fat2.o"}));
}

TEST_F(BuildE2E, OtherAppleOperationsCarryTheirCodes) {
  StartServer();
  struct Case {
    std::string option;
    std::string line;
  } cases[] = {
      {"-i=app.app,app.ipa,Developer,dev.mobileprovision,0", "Error: E0775 This build host has no codesign tool"},
      {"-pb=app.app,/Applications,app.pkg,Developer", "Error: E1031 This build host has no productbuild tool"},
      {"-ii=app.ipa,00008030-0001", "Error: E4871 This build host has no xcrun tool"},
      {"-un=a.o,b.o,fat.o", "Error: E4359 This build host has no lipo tool"},
  };
  for (const Case& c : cases) {
    RunResult r = Client({c.option, "mac1"});
    EXPECT_EQ(r.exitCode, 1) << c.option;
    EXPECT_EQ(Reported(r), (std::vector<std::string>{c.line})) << c.option << "\n" << r.out;
  }
}

TEST_F(BuildE2E, PathsThatLeaveTheScratchDirectoryAreRefused) {
  Tool("codesign", "exit 0");
  StartServer();
  RunResult r = Client({"-c=..\\..\\etc\\app.app,Developer", "mac1"});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(Reported(r).size(), 1u) << r.out;
  EXPECT_EQ(Reported(r)[0].rfind("Error: E0265 ", 0), 0u) << r.out;  // code 9 | 256
  EXPECT_EQ(Recorded("codesign"), "");  // never ran
}

}  // namespace
