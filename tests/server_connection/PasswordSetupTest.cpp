// A server always has a password: made and kept owner-only when none is
// given, never empty beyond loopback; --help warns about --password.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/FileSystem.h"
#include "server/ServerOptions.h"
#include "tests/support/TestSupport.h"

namespace {

// HOME pointed at a temporary folder for the test's length.
class TempHome {
 public:
  // The old `HOME` is saved if it was set. `dir_` is built before the constructor body, so `HOME`
  // always points at an existing folder.
  TempHome() {
    if (const char* old = std::getenv("HOME")) old_ = old, had_ = true;
    setenv("HOME", dir_.path().c_str(), 1);
  }
  // The destructor body runs before `dir_` is removed, so `HOME` is restored while the folder
  // still exists. If `HOME` was unset before, it is unset again.
  ~TempHome() {
    if (had_) setenv("HOME", old_.c_str(), 1);
    else unsetenv("HOME");
  }
  std::string Sub(const std::string& rel) const { return dir_.Sub(rel); }

 private:
  testsupport::TempDir dir_;
  std::string old_;
  bool had_ = false;
};

// Resolving runs only if parsing succeeded, and `error` holds the text from whichever step failed.
bool Resolve(const std::vector<std::string>& args, srv::TServerCommandLine* line, std::string* error) {
  return srv::ParseServerCommandLine(args, line, error) && srv::ResolveServerCommandLine(line, error);
}

// With only `--root`, the first resolve makes a password of at least 16 characters. It writes the
// password plus a newline to `~/.tdserver/password` with mode 0600. The second resolve reads that
// file back, with `PasswordGenerated` false.
TEST(PasswordSetup, WithoutAPasswordOneIsMadeOnceAndKeptOwnerOnly) {
  TempHome home;
  testsupport::TempDir root;
  srv::TServerCommandLine first;
  std::string error;
  ASSERT_TRUE(Resolve({"--root", root.path()}, &first, &error)) << error;
  EXPECT_EQ(first.DefaultPassFile, home.Sub(".tdserver/password"));
  EXPECT_TRUE(first.PasswordGenerated);
  EXPECT_GE(first.Password.size(), 16u);
  struct stat st {};
  ASSERT_EQ(stat(first.DefaultPassFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::ReadFile(first.DefaultPassFile), first.Password + "\n");

  srv::TServerCommandLine second;
  ASSERT_TRUE(Resolve({"--root", root.path()}, &second, &error)) << error;
  EXPECT_FALSE(second.PasswordGenerated);
  EXPECT_EQ(second.Password, first.Password);

  srv::TServerCommandLine other;  // another home, another password
  // `otherHome` points `HOME` at a new empty folder, so no file is found and a different password
  // is made. It is destroyed before `home`, so `HOME` is restored in the right order.
  TempHome otherHome;
  ASSERT_TRUE(Resolve({"--root", root.path()}, &other, &error)) << error;
  EXPECT_NE(other.Password, first.Password);
}

// A link is planted where the password file goes. After resolving, the link's target was never
// created and the path is no longer a link.
TEST(PasswordSetup, APlantedLinkIsNotWrittenThrough) {
  TempHome home;
  testsupport::TempDir root, elsewhere;
  std::string error;
  ASSERT_TRUE(platform::CreateDirs(home.Sub(".tdserver"), &error)) << error;
  ASSERT_TRUE(platform::CreateSymLink(elsewhere.Sub("stolen"), home.Sub(".tdserver/password"), &error)) << error;
  srv::TServerCommandLine line;
  ASSERT_TRUE(Resolve({"--root", root.path()}, &line, &error)) << error;
  EXPECT_FALSE(platform::PathExists(elsewhere.Sub("stolen")));
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(home.Sub(".tdserver/password"), &info, false));
  EXPECT_FALSE(info.isLink);
}

TEST(PasswordSetup, EmptyPasswordsOnlyOnLoopback) {
  TempHome home;
  testsupport::TempDir root;
  testsupport::WriteFile(root.Sub("empty"), "");
  struct {
    std::vector<std::string> args;
    bool accepted;
    const char* says;
  } cases[] = {
      {{"--listen", "0.0.0.0", "--password="}, false, "empty password"},
      {{"--listen", "0.0.0.0", "--passfile", root.Sub("empty")}, false, "empty password"},
      {{"--listen", "0.0.0.0"}, false, "password"},
      {{"--listen", "127.0.0.1", "--password="}, true, ""},
      {{"--listen", "127.0.0.1", "--passfile", root.Sub("empty")}, true, ""},
      {{"--listen", "0.0.0.0", "--password", "x"}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    srv::TServerCommandLine line;
    std::string error;
    std::vector<std::string> args = c.args;
    // `--root` is added to every case so resolving has a root. The trace shows the listen address
    // and the last argument of the case.
    args.insert(args.end(), {"--root", root.Sub("r")});
    EXPECT_EQ(Resolve(args, &line, &error), c.accepted) << error;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
  }
  // Every accepted case gave a password, so no default password file was made.
  EXPECT_FALSE(platform::PathExists(home.Sub(".tdserver/password")));  // a password was always given
}

TEST(PasswordSetup, HelpWarnsThatThePasswordOptionIsVisibleAndNamesTheLimits) {
  const std::string help = srv::ServerUsage();
  // The help text must mention each of these strings.
  for (const char* text : {"process list", "--passfile", ".tdserver/password", "--max-connections",
                           "--connect-timeout", "--idle-timeout"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  srv::TServerCommandLine line;
  std::string error;
  // Limits take both the "--opt value" and "--opt=value" forms, and an idle timeout of 0 is
  // accepted.
  ASSERT_TRUE(srv::ParseServerCommandLine({"--max-connections", "5", "--connect-timeout=3", "--idle-timeout", "0"},
                                          &line, &error)) << error;
  EXPECT_EQ(line.MaxConnections, 5);
  EXPECT_EQ(line.ConnectTimeoutSec, 3);
  EXPECT_EQ(line.IdleTimeoutSec, 0);
  // Zero connections, a zero connect timeout, a negative idle timeout and a non-numeric count are
  // each refused.
  for (const char* bad : {"--max-connections=0", "--connect-timeout=0", "--idle-timeout=-1", "--max-connections=x"}) {
    EXPECT_FALSE(srv::ParseServerCommandLine({bad}, &line, &error)) << bad;
  }
}

}  // namespace
