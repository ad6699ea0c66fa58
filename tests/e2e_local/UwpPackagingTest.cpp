// tdclient with the dummy profile runs MakeAppx and SignTool. Neither exists
// here, so stand-ins record the arguments they receive.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::RunResult;

namespace {

// Each test gets a fresh temporary folder, and every recorded tool writes its arguments to the one
// args.txt in it, so each check reads the arguments of the latest tool run.
struct UwpPackagingTest : ::testing::Test {
  testsupport::TempDir dir;
  std::string argsFile = dir.Sub("args.txt");

  // A tool that writes each argument on a line of its own and exits with code.
  std::string Recorder(const std::string& name, int code, const std::string& complaint = "") {
    // The recipe is a list of steps: record the arguments into argsFile, optionally print the
    // complaint, then exit with code.
    std::vector<std::string> recipe = {"args " + argsFile};
    if (!complaint.empty()) recipe.push_back("err " + complaint + "\\n");
    recipe.push_back("exit " + std::to_string(code));
    return testsupport::StandInTool(dir.Sub(name), recipe);
  }
  // Runs tdclient inside dir, so relative names such as App.map come back in the recorded
  // arguments as full paths under dir.
  RunResult Client(const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.cwd = dir.path();
    return testsupport::Run(TD_CLIENT_EXE, args, options);
  }
};

TEST_F(UwpPackagingTest, PackAndSignCommandLines) {
  Recorder("MakeAppx.exe", 0);
  RunResult r = Client({"-up=MakeAppx.exe,out/App.appx,App.map"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The -up fields are tool, output package and mapping file: out/App.appx becomes the -p value
  // and App.map the -f value.
  EXPECT_EQ(Lines(ReadFile(argsFile)),
            (std::vector<std::string>{"pack", "-f", dir.Sub("App.map"), "-p", dir.Sub("out/App.appx")}));

  Recorder("signtool.exe", 0);
  // An empty password adds no -p at all; a password that tdclient cannot use still adds -p,
  // followed by an empty argument.
  struct Case {
    std::string password;
    std::vector<std::string> args;
  } cases[] = {
      {"", {"sign", "-f", dir.Sub("cert.pfx"), "-fd", "SHA256", dir.Sub("out/App.appx")}},
      {"not-hex", {"sign", "-f", dir.Sub("cert.pfx"), "-p", "", "-fd", "SHA256", dir.Sub("out/App.appx")}},
  };
  for (const auto& c : cases) {
    r = Client({"-us=signtool.exe,out/App.appx,cert.pfx," + c.password + ",SHA256"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Lines(ReadFile(argsFile)), c.args) << c.password;
  }
}

TEST_F(UwpPackagingTest, FailingToolPrintsItsComplaint) {
  Recorder("MakeAppx.exe", 2, "MakeAppx : error: The mapping file is empty.");
  RunResult r = Client({"-up=MakeAppx.exe,App.appx,App.map"});
  // The tool's exit code 2 turns into exit code 1 for tdclient.
  EXPECT_EQ(r.exitCode, 1);
  const std::string prefix = "Error: E5128 ";
  std::vector<std::string> errors;
  // rfind with position 0 matches only at the start, so this keeps the lines that begin with the
  // prefix and strips the prefix off.
  for (const auto& line : Lines(r.out))
    if (line.rfind(prefix, 0) == 0) errors.push_back(line.substr(prefix.size()));
  // The first error line quotes the tool and each path and ends with the tool's own exit code; the
  // second repeats what the tool printed.
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Unable to execute '\"" + dir.Sub("MakeAppx.exe") + "\" pack -f \"" + dir.Sub("App.map") +
                            "\" -p \"" + dir.Sub("App.appx") + "\"' (Error 2)",
                        "MakeAppx : error: The mapping file is empty."}))
      << r.out;
}

}  // namespace
