// tdclient's everyday jobs end to end, the same on Linux and on Windows:
// saving a profile, mirroring a remote tree into the sysroot, uploading,
// downloading to an absolute destination, removing on the server, the
// drive-letter mapping of uploads, the console's character set and a run
// that stops itself. The server is a local tdserver, or the one a test
// script started (see ServerProcess), shared by every test: each test works
// in a folder of its own below the server's root.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/CurrentProcess.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::JoinPath;
using testsupport::kOnWindows;
using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::WriteFile;

const std::string kBanner = "Tandem Client  Version 10.1.1.33";

class ClientJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::ServerProcess::External()) {
      server_ = std::make_unique<testsupport::ServerProcess>();
      serverRoot_ = server_->externalRoot();
    } else {
      ownRoot_ = std::make_unique<testsupport::TempDir>();
      server_ = std::make_unique<testsupport::ServerProcess>(std::vector<std::string>{"--root", ownRoot_->path()});
      serverRoot_ = ownRoot_->path();
    }
    ASSERT_TRUE(server_->ok()) << server_->startupOutput();
    ASSERT_FALSE(serverRoot_.empty()) << "TD_TEST_SERVER_ROOT is not set";
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    unique_ = "e2e-" + std::to_string(platform::CurrentProcessId()) + "-" + test;
  }

  void TearDown() override {
    std::error_code ec;
    if (!serverRoot_.empty()) std::filesystem::remove_all(std::filesystem::u8path(Remote("")), ec);
    // On Windows the profiles live in the user's real AppData folder.
    std::filesystem::remove(std::filesystem::u8path(ProfileFile()), ec);
  }

  // A profile name of this test alone.
  std::string Profile() const { return unique_; }
  // Where the client keeps its profiles: the roaming AppData folder on
  // Windows, below the (redirected) home folder elsewhere.
  std::string ProfileDir() const {
    const std::string appData = kOnWindows ? platform::AppDataDir() : JoinPath(home_.path(), ".config");
    return JoinPath(appData, "Valdoria/QWS/19.0");
  }
  std::string ProfileFile() const { return JoinPath(ProfileDir(), Profile() + ".profile"); }

  // A path in the server's root, below this test's folder.
  std::string Remote(const std::string& rel) const { return JoinPath(serverRoot_, unique_ + "/" + rel); }
  // The same as the client names it: relative to the server's root, with backslashes.
  std::string RemoteName(const std::string& rel) const {
    std::string name = unique_ + "\\" + rel;
    for (char& c : name)
      if (c == '/') c = '\\';
    return name;
  }

  RunResult Client(const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.env = {{"HOME", home_.path()},   {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", ""},
                   {"QWSAppDataBaseDir", ""}, {"QWSPROFILESDIR", ""},  {"QWS", ""},
                   {"LC_ALL", "C"},           {"LANG", "C"}};
    options.cwd = home_.path();
    return testsupport::Run(TD_CLIENT_EXE, args, options);
  }

  // The arguments of a run against the server, with the sysroot of this test.
  std::vector<std::string> Connected(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-h127.0.0.1", "-p" + std::to_string(server_->port()), "-mLinux64",
                               "-s" + sysroot_.path()});
    args.push_back(Profile());
    return args;
  }
  std::string Connecting() const {
    return "Connecting to 127.0.0.1 on port " + std::to_string(server_->port()) + "... ";
  }
  // The lines of a connected run after the banner, the empty line and the connecting line.
  std::vector<std::string> Reported(const RunResult& r) const {
    std::vector<std::string> lines = Lines(r.out);
    EXPECT_GE(lines.size(), 3u) << r.out;
    if (lines.size() < 3) return {};
    EXPECT_EQ(lines[0], kBanner);
    EXPECT_EQ(lines[2], Connecting());
    return std::vector<std::string>(lines.begin() + 3, lines.end());
  }

  testsupport::TempDir home_;
  testsupport::TempDir sysroot_;
  std::unique_ptr<testsupport::TempDir> ownRoot_;
  std::unique_ptr<testsupport::ServerProcess> server_;
  std::string serverRoot_;
  std::string unique_;
};

using Report = std::vector<std::string>;

TEST_F(ClientJobs, LocalModeSavesTheProfileInTheAppDataFolder) {
  RunResult r = Client({"-l", "-h127.0.0.1", "-p" + std::to_string(server_->port()), "-mLinux64",
                        "-s" + sysroot_.path(), Profile()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[3], "    Profile: " + Profile() + ".profile");
  EXPECT_EQ(lines[4], "   Location: " + ProfileDir() + platform::kPathSeparator);
  const std::string xml = ReadFile(ProfileFile());
  EXPECT_NE(xml.find("<Profile_host>127.0.0.1</Profile_host>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Profile_port>" + std::to_string(server_->port()) + "</Profile_port>"), std::string::npos)
      << xml;
}

TEST_F(ClientJobs, MainJobMirrorsATreeIntoTheSysrootThenCopiesNothing) {
  WriteFile(Remote("inc/a.h"), "int a;\n");
  WriteFile(Remote("inc/sub/b.h"), "int bb;\n");
  WriteFile(Remote("inc/sub/skip.txt"), "not a header\n");
  const std::string add = "-ai=" + RemoteName("inc/**/*.h");

  RunResult first = Client(Connected({add}));
  EXPECT_EQ(Reported(first), (Report{"Copying file(s)...", "Total file(s) copied: 2 file(s)  15 bytes"}));
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(ReadFile(sysroot_.Sub(unique_ + "/inc/a.h")), "int a;\n");
  EXPECT_EQ(ReadFile(sysroot_.Sub(unique_ + "/inc/sub/b.h")), "int bb;\n");
  EXPECT_FALSE(platform::PathExists(sysroot_.Sub(unique_ + "/inc/sub/skip.txt")));

  RunResult second = Client(Connected({add}));
  EXPECT_EQ(Reported(second), (Report{"Copying file(s)...", "Total file(s) copied: 0 file(s)  0 bytes"}));
  EXPECT_EQ(second.exitCode, 0);
}

TEST_F(ClientJobs, UploadThenRemoveOnTheServer) {
  WriteFile(home_.Sub("a.txt"), "hello");
  const std::string put = "-u=" + home_.Sub("a.txt") + "," + RemoteName("out");
  RunResult up = Client(Connected({put}));
  EXPECT_EQ(Reported(up), (Report{"Copying file(s)...", "Total file(s) copied: 1 file(s)  5 bytes"}));
  EXPECT_EQ(up.exitCode, 0);
  EXPECT_EQ(ReadFile(Remote("out/a.txt")), "hello");
  RunResult again = Client(Connected({put}));
  EXPECT_EQ(Reported(again), (Report{"Copying file(s)...", "Total file(s) copied: 0 file(s)  0 bytes"}));

  RunResult removed = Client(Connected({"-R=" + RemoteName("out/a.txt")}));
  EXPECT_EQ(removed.exitCode, 0) << removed.out;
  EXPECT_FALSE(platform::PathExists(Remote("out/a.txt")));
  EXPECT_TRUE(platform::DirExists(Remote("out")));
}

TEST_F(ClientJobs, DownloadToAnAbsoluteDestinationAndBelowTheSysroot) {
  WriteFile(Remote("get/g.txt"), "got it");
  testsupport::TempDir dest;
  if (kOnWindows) {  // a drive path such as C:\users\...\Temp\tdtest-...
    ASSERT_GE(dest.path().size(), 3u);
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(dest.path()[0])) && dest.path().substr(1, 2) == ":\\")
        << dest.path();
  }
  RunResult r = Client(Connected({"-g=" + RemoteName("get/g.txt") + "," + dest.path()}));
  EXPECT_EQ(Reported(r), (Report{"Copying file(s)...", "Total file(s) copied: 1 file(s)  6 bytes"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile(dest.Sub("g.txt")), "got it");

  // A relative destination is below the sysroot.
  r = Client(Connected({"-g=" + RemoteName("get/g.txt") + ",fetched"}));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(sysroot_.Sub("fetched/g.txt")), "got it");
}

// The folder an upload without a destination lands in: the local folder
// without its root, a drive letter becoming the folder "c__drive".
std::string MappedFolder(const std::string& localDir) {
  std::string rel = localDir;
  if (kOnWindows) {
    rel = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(rel[0])))) + "__drive/" +
          rel.substr(3);
  } else {
    rel = rel.substr(1);
  }
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

TEST_F(ClientJobs, UploadWithoutDestinationMapsTheDrive) {
  testsupport::TempDir local;
  WriteFile(local.Sub("m.txt"), "mapped");
  RunResult r = Client(Connected({"-u=" + local.Sub("m.txt")}));
  EXPECT_EQ(Reported(r), (Report{"Copying file(s)...", "Total file(s) copied: 1 file(s)  6 bytes"}));
  EXPECT_EQ(r.exitCode, 0);
  const std::string landed = JoinPath(serverRoot_, MappedFolder(local.path()) + "/m.txt");
  EXPECT_EQ(ReadFile(landed), "mapped") << landed;
  // The folders the upload made, up to the server's root, go again.
  std::error_code ec;
  std::filesystem::path made = std::filesystem::u8path(JoinPath(serverRoot_, MappedFolder(local.path())));
  std::filesystem::remove_all(made, ec);
  for (made = made.parent_path(); made != std::filesystem::u8path(serverRoot_) && made.has_relative_path();
       made = made.parent_path()) {
    if (!std::filesystem::remove(made, ec)) break;  // not empty: another test's
  }
}

TEST_F(ClientJobs, OutputIsInTheConsoleCharacterSetUnlessUtf8IsAsked) {
  const std::string name = "pr\xC3\xBC" "f\xE2\x82\xAC.txt";  // prüf€.txt
  WriteFile(home_.Sub(name), "umlaut");
  const std::string put = "-u=" + home_.Sub(name) + "," + RemoteName("out");
  // Windows writes a pipe in the console's code page: the OEM one (437 or
  // 850: no euro sign) when the child has a console, the ANSI one
  // (Windows-1252 here) when it has none. The C locale of POSIX has neither
  // character. Each missing character is one "?".
  const std::vector<std::string> plain =
      kOnWindows ? std::vector<std::string>{"pr\xFC" "f\x80.txt", "pr\x81" "f?.txt"} : std::vector<std::string>{"pr?f?.txt"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // any one of them
  } cases[] = {
      {{"-v", "-u8", put}, {name}},
      {{"-v", put}, plain},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(Remote("out")), ec);
    RunResult r = Client(Connected(c.args));
    const Report got = Reported(r);
    bool expected = false;
    for (const std::string& shown : c.shown)
      expected |= got == Report{"Copying file(s)...", "Copying... " + shown, "Total file(s) copied: 1 file(s)  6 bytes"};
    EXPECT_TRUE(expected) << c.args[1] << ": " << ::testing::PrintToString(got);
    EXPECT_EQ(r.exitCode, 0);
    // Lines end the platform's way.
    EXPECT_EQ(r.out.find('\r') != std::string::npos, kOnWindows) << r.out;
  }
  EXPECT_EQ(ReadFile(Remote("out/" + name)), "umlaut");
}

TEST_F(ClientJobs, ErrorLimitStopsTheRunBeforeTheRest) {
  WriteFile(Remote("get/present.txt"), "here");
  testsupport::TempDir dest;
  const std::string get = "-g=" + RemoteName("get/missing.txt") + "," + dest.path() + ";" +
                          RemoteName("get/present.txt") + "," + dest.path();
  RunResult r = Client(Connected({"-e1", get}));
  const Report reported = Reported(r);
  ASSERT_EQ(reported.size(), 3u) << r.out;
  EXPECT_EQ(reported[0], "Copying file(s)...");
  EXPECT_EQ(reported[1].rfind("Error: E0004 ", 0), 0u) << reported[1];
  EXPECT_EQ(reported[2], "Total file(s) copied: 0 file(s)  0 bytes");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(platform::PathExists(dest.Sub("present.txt")));
}

}  // namespace
