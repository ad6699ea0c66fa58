// A failing signing tool makes tdclient print the tool's command line: the
// passwords in it are shown as ***, while the tool still receives them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/ProtectedPassword.h"
#include "tests/support/TestSupport.h"

using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::WriteFile;

namespace {

// Each test gets a fresh temporary folder, and each failing tool writes to the one args.txt in it.
struct MaskedPasswordsTest : ::testing::Test {
  testsupport::TempDir dir;
  std::string argsFile = dir.Sub("args.txt");

  // A tool that records its arguments, one per line, complains and exits with 1.
  void FailingTool(const std::string& name) {
    std::string path = dir.Sub(name);
    // The script writes each argument on its own line into argsFile, prints "tool: refused" on
    // standard error and exits 1; chmod makes it runnable.
    WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile +
                        "'\necho 'tool: refused' >&2\nexit 1\n");
    chmod(path.c_str(), 0755);
  }
  RunResult Client(const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.cwd = dir.path();
    // LC_ALL=C with an empty LANG fixes the locale of each run, so the output does not depend on
    // the host's settings.
    options.env = {{"LC_ALL", "C"}, {"LANG", ""}};
    return testsupport::Run(TD_CLIENT_EXE, args, options);
  }
  // The quoted full path, the form in which the shown command writes file arguments.
  std::string Q(const std::string& rel) { return "\"" + dir.Sub(rel) + "\""; }
};

TEST_F(MaskedPasswordsTest, ToolErrorsHidePasswordsButTheToolGetsThem) {
  FailingTool("jarsigner");
  FailingTool("signtool.exe");
  const std::string protectedPfx = testsupport::MakeProtectedPassword("pfx Secret9", {1});
  const std::string protectedKey = testsupport::MakeProtectedPassword("KeyPass77", {0});
  // In the first case both passwords are plain and both shown as ***; in the second the key
  // password, given in protected form, reaches the tool as KeyPass77 while the store password
  // comes out empty; in the third the password holds a space and the shown command keeps quotes
  // around ***.
  struct Case {
    std::string option;
    std::string shownCommand;         // between "Unable to execute '" and "' (Error 1)"
    std::vector<std::string> args;    // what the tool received
  } cases[] = {
      {"-j=jarsigner,app.apk,key0,ks.jks,,,Store#Pass1,KeyPass77",
       "\"" + dir.Sub("jarsigner") + "\" -keystore " + Q("ks.jks") + " -storepass *** -keypass *** " + Q("app.apk") +
           " \"key0\"",
       {"-keystore", dir.Sub("ks.jks"), "-storepass", "Store#Pass1", "-keypass", "KeyPass77", dir.Sub("app.apk"),
        "key0"}},
      {"-j=jarsigner,app.apk,key0,ks.jks,SHA256withRSA,,Store#Pass1," + protectedKey + ",1",
       "\"" + dir.Sub("jarsigner") + "\" -keystore " + Q("ks.jks") + " -storepass  -keypass *** -sigalg SHA256withRSA " +
           Q("app.apk") + " \"key0\"",
       {"-keystore", dir.Sub("ks.jks"), "-storepass", "-keypass", "KeyPass77", "-sigalg", "SHA256withRSA",
        dir.Sub("app.apk"), "key0"}},
      {"-us=signtool.exe,App.appx,cert.pfx," + protectedPfx + ",SHA256",
       "\"" + dir.Sub("signtool.exe") + "\" sign -f " + Q("cert.pfx") + " -p \"***\" -fd SHA256 " + Q("App.appx"),
       {"sign", "-f", dir.Sub("cert.pfx"), "-p", "pfx Secret9", "-fd", "SHA256", dir.Sub("App.appx")}},
  };
  for (const Case& c : cases) {
    RunResult r = Client({c.option});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // -j options report E2568 and -us options E5384; the last two output lines are the command and
    // the tool's complaint.
    const std::string number = c.option.rfind("-j", 0) == 0 ? "E2568" : "E5384";
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[lines.size() - 2], "Error: " + number + " Unable to execute '" + c.shownCommand + "' (Error 1)");
    EXPECT_EQ(lines.back(), "Error: " + number + " tool: refused");
    // "Secret9" also covers "pfx Secret9".
    for (const char* secret : {"Store#Pass1", "KeyPass77", "Secret9"})
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " printed:\n" << r.out;
    // The recorded arguments show that the tool still got the real values.
    EXPECT_EQ(Lines(ReadFile(argsFile)), c.args) << c.option;
  }
}

}  // namespace
