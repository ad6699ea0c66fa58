/*
 * Tests of the command lines built for the Android and UWP tool operations. The Params builders
 * are checked as plain strings. The TLocalMethodsClient operations run a tool that records its
 * arguments and exits 1, so each failure's LastError carries the whole command line the operation
 * built, and Args shows what the tool really received. Together the tests cover path quoting,
 * relative paths made absolute, output folders created, and passwords decoded, masked as *** or
 * left empty.
 */
#include <gtest/gtest.h>

#include "common/Text.h"
#include "local/RALocalProxy.h"
#include "local/ToolCommands.h"
#include "platform/FileSystem.h"
#include "credentials/RACredentials.h"
#include "tests/local/LocalTestUtil.h"
#include "tests/support/ProtectedPassword.h"

namespace {

// A protected password as the IDE stores it.
std::string Protect(const std::string& plain) { return testsupport::MakeProtectedPassword(plain, {0}); }

// Paths are quoted, and optional parts appear only when given: aapt adds -S, -A and the classes
// folder when they are non-empty and the debug flags when asked; jarsigner does the same with
// -sigalg and -digestalg; strip adds -o when there is an output. Passwords after -storepass and
// -keypass are not quoted, and keytool's -dname goes in as given. signtool writes -p with a quoted
// password whenever its flag is true, even an empty one, and leaves it out when false.
TEST(ToolCommands, ParametersOfEveryTool) {
  struct Case {
    std::string built, expected;
  } cases[] = {
      {local::AaptPackageParams("/p/src", "", "", "", "/p/AndroidManifest.xml", "/sdk/base.apk", "/p/out.apk", false),
       "package -f -M \"/p/AndroidManifest.xml\" -F \"/p/out.apk\" -I \"/sdk/base.apk\" \"/p/src\""},
      {local::AaptPackageParams("/p/src", "/p/classes", "/p/res", "/p/assets", "/p/M.xml", "/b.apk", "/o.apk", true),
       "package -f -M \"/p/M.xml\" -F \"/o.apk\" -I \"/b.apk\" -S \"/p/res\" -A \"/p/assets\" --debug-mode "
       "--error-on-failed-insert \"/p/src\" \"/p/classes\""},
      {local::AaptPackageParams("/s", "", "", "/a", "/m", "/b", "/o", false),
       "package -f -M \"/m\" -F \"/o\" -I \"/b\" -A \"/a\" \"/s\""},
      {local::JarSignerParams("/p/app.apk", "key0", "/k/store.jks", "", "", "sp", "kp"),
       "-keystore \"/k/store.jks\" -storepass sp -keypass kp \"/p/app.apk\" \"key0\""},
      {local::JarSignerParams("/a.apk", "k", "/s.jks", "SHA1withRSA", "SHA1", "two words", "kp"),
       "-keystore \"/s.jks\" -storepass two words -keypass kp -sigalg SHA1withRSA -digestalg SHA1 \"/a.apk\" \"k\""},
      {local::ZipAlignParams("/b/p.apk", "/o/p.apk", 4), "4 \"/b/p.apk\" \"/o/p.apk\""},
      {local::StripParams("/l/libx.so", ""), "--strip-debug --strip-unneeded \"/l/libx.so\""},
      {local::StripParams("/l/libx.so", "/o/libx.so"), "--strip-debug --strip-unneeded \"/l/libx.so\" -o \"/o/libx.so\""},
      {local::KeyToolParams("key0", "RSA", 2048, "SHA256withRSA", "\"CN=Me, O=Us\"", "kp", 10000, "/k/s.jks", "sp"),
       "-genkey -alias key0 -keyalg RSA -keysize 2048 -sigalg SHA256withRSA -dname \"CN=Me, O=Us\" -keypass kp "
       "-validity 10000 -keystore \"/k/s.jks\" -storepass sp"},
      {local::MakeAppxParams("/o/App.appx", "/o/App.map"), "pack -f \"/o/App.map\" -p \"/o/App.appx\""},
      {local::SignToolParams("/o/App.appx", "/c/cert.pfx", "SHA256", true, "secret"),
       "sign -f \"/c/cert.pfx\" -p \"secret\" -fd SHA256 \"/o/App.appx\""},
      {local::SignToolParams("/o/App.appx", "/c/cert.pfx", "SHA256", false, ""),
       "sign -f \"/c/cert.pfx\" -fd SHA256 \"/o/App.appx\""},
      {local::SignToolParams("/o/App.appx", "/c/cert.pfx", "SHA256", true, ""),
       "sign -f \"/c/cert.pfx\" -p \"\" -fd SHA256 \"/o/App.appx\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

// Every operation through a stand-in tool that fails, so the error text shows
// the whole command line the operation built.
struct ToolOperationTest : ::testing::Test {
  testsupport::TempDir dir;
  TLocalMethodsClient client;
  // The tool as the operations are given it: a name in the current directory, a program's name on this system.
  const std::string name = std::string("tool") + testsupport::kExeSuffix;
  std::string tool;
  std::string oldCwd = platform::GetCurrentDir();
  void SetUp() override {
    // The tool writes its arguments, one per line, to the args file and exits 1, so every
    // operation fails and reports its command line.
    tool = testsupport::StandInTool(dir.Sub(name),
                                    {"args " + dir.Sub("args"), "exit 1"});
    // Operations get only the bare name, which must resolve in the current folder, so the test
    // changes into the temporary folder; TearDown goes back.
    ASSERT_TRUE(platform::SetCurrentDir(dir.path(), nullptr));
  }
  void TearDown() override { platform::SetCurrentDir(oldCwd, nullptr); }
  // Takes the text between the "Unable to execute" prefix and the quote before the exit code; if
  // that suffix is missing, the whole error comes back so a mismatch shows in full.
  std::string CommandLine() {
    const std::string head = "Unable to execute '";
    const std::string& e = client.LastError();
    EXPECT_EQ(e.rfind(head, 0), 0u) << e;
    size_t end = e.rfind("' (Error 1)");
    return end == std::string::npos ? e : e.substr(head.size(), end - head.size());
  }
  // An absolute path inside the temporary folder, quoted as the builders quote paths.
  std::string Q(const std::string& rel) { return "\"" + dir.Sub(rel) + "\""; }
  // The arguments the stand-in tool received, one per line.
  std::vector<std::string> Args() { return testsupport::Lines(testsupport::ReadFile(dir.Sub("args"))); }
};

TEST_F(ToolOperationTest, RelativePathsAreMadeAbsoluteAndOutputFoldersPrepared) {
  const std::string t = "\"" + tool + "\" ";
  EXPECT_FALSE(client.CreateAndroidPackageFile(name, "src", "", "", "", "M.xml", "base.apk", "out/a.apk", false));
  // Relative input and output paths are made absolute against the current folder, but the -I base
  // package is passed as given.
  EXPECT_EQ(CommandLine(), t + "package -f -M " + Q("M.xml") + " -F " + Q("out/a.apk") + " -I \"base.apk\" " + Q("src"));
  EXPECT_FALSE(platform::DirExists(dir.Sub("out")));  // aapt's output folder is not created

  EXPECT_FALSE(client.ZipAlignApplication(name, "in.apk", "aligned/a.apk", 4));
  EXPECT_EQ(CommandLine(), t + "4 " + Q("in.apk") + " " + Q("aligned/a.apk"));
  // zipalign and strip have their output folders created before the run; aapt does not.
  EXPECT_TRUE(platform::DirExists(dir.Sub("aligned")));

  EXPECT_FALSE(client.StripDebug(name, "lib/x.so", "stripped/x.so"));
  EXPECT_EQ(CommandLine(), t + "--strip-debug --strip-unneeded " + Q("lib/x.so") + " -o " + Q("stripped/x.so"));
  EXPECT_TRUE(platform::DirExists(dir.Sub("stripped")));

  EXPECT_FALSE(client.GenerateKeyPair(name, "k", "RSA", 2048, "SHA256withRSA", "CN=x", "kp", 30, "s.jks", "sp"));
  // Both passwords appear as *** in the reported command line.
  EXPECT_EQ(CommandLine(), t + "-genkey -alias k -keyalg RSA -keysize 2048 -sigalg SHA256withRSA -dname CN=x "
                               "-keypass *** -validity 30 -keystore " + Q("s.jks") + " -storepass ***");

  EXPECT_FALSE(client.CreateUWPPackageFile(name, "o/App.appx", "o/App.map"));
  EXPECT_EQ(CommandLine(), t + "pack -f " + Q("o/App.map") + " -p " + Q("o/App.appx"));
}

// The tool receives the passwords (decoded when asked); the error text shows
// each given password as *** and an empty one as nothing.
TEST_F(ToolOperationTest, ProtectedPasswordsAreDecodedWhenAsked) {
  using V = std::vector<std::string>;
  const std::string t = "\"" + tool + "\" ";
  const std::string store = Protect("store pass"), key = Protect("k\xC3\xA9y");
  EXPECT_FALSE(client.JarSignApplication(name, "a.apk", "al", "s.jks", "", "", store, key, true));
  EXPECT_EQ(CommandLine(), t + "-keystore " + Q("s.jks") + " -storepass *** -keypass *** " + Q("a.apk") + " \"al\"");
  // The last argument true decodes both passwords. The store password is not quoted, so the tool
  // gets its two words as separate arguments, while the error text still masks both.
  EXPECT_EQ(Args(), (V{"-keystore", dir.Sub("s.jks"), "-storepass", "store", "pass", "-keypass", "k\xC3\xA9y",
                       dir.Sub("a.apk"), "al"}));
  EXPECT_FALSE(client.JarSignApplication(name, "a.apk", "al", "s.jks", "", "", "sp", "kp", false));
  EXPECT_EQ(CommandLine(), t + "-keystore " + Q("s.jks") + " -storepass *** -keypass *** " + Q("a.apk") + " \"al\"");
  // With false the passwords go through as given.
  EXPECT_EQ(Args(), (V{"-keystore", dir.Sub("s.jks"), "-storepass", "sp", "-keypass", "kp", dir.Sub("a.apk"), "al"}));
  EXPECT_FALSE(client.JarSignApplication(name, "a.apk", "al", "s.jks", "", "", "zz", "kp", true));
  // A value that does not decode gives an empty password, shown as nothing after its flag.
  EXPECT_EQ(CommandLine(), t + "-keystore " + Q("s.jks") + " -storepass  -keypass  " + Q("a.apk") + " \"al\"");

  EXPECT_FALSE(client.SignUWPPackage(name, "App.appx", "c.pfx", "SHA256", Protect("pfx pass")));
  EXPECT_EQ(CommandLine(), t + "sign -f " + Q("c.pfx") + " -p \"***\" -fd SHA256 " + Q("App.appx"));
  // The signtool password is quoted, so the decoded text stays one argument.
  EXPECT_EQ(Args(), (V{"sign", "-f", dir.Sub("c.pfx"), "-p", "pfx pass", "-fd", "SHA256", dir.Sub("App.appx")}));
  EXPECT_FALSE(client.SignUWPPackage(name, "App.appx", "c.pfx", "SHA256", "not-hex"));
  // A password that does not decode becomes an empty quoted one; an empty input leaves out -p
  // entirely.
  EXPECT_EQ(CommandLine(), t + "sign -f " + Q("c.pfx") + " -p \"\" -fd SHA256 " + Q("App.appx"));
  EXPECT_FALSE(client.SignUWPPackage(name, "App.appx", "c.pfx", "SHA256", ""));
  EXPECT_EQ(CommandLine(), t + "sign -f " + Q("c.pfx") + " -fd SHA256 " + Q("App.appx"));

  EXPECT_FALSE(client.GenerateKeyPair(name, "k", "RSA", 2048, "SHA256withRSA", "CN=x", "key pw", 30, "s.jks", "st"));
  EXPECT_EQ(CommandLine(), t + "-genkey -alias k -keyalg RSA -keysize 2048 -sigalg SHA256withRSA -dname CN=x "
                               "-keypass *** -validity 30 -keystore " + Q("s.jks") + " -storepass ***");
  // keytool gets its passwords as given, not decoded; "key pw" is not quoted and splits in two.
  EXPECT_EQ(Args(), (V{"-genkey", "-alias", "k", "-keyalg", "RSA", "-keysize", "2048", "-sigalg", "SHA256withRSA",
                       "-dname", "CN=x", "-keypass", "key", "pw", "-validity", "30", "-keystore", dir.Sub("s.jks"),
                       "-storepass", "st"}));
}

TEST_F(ToolOperationTest, MissingToolIsNumber4) {
  EXPECT_FALSE(client.StripDebug("no-such-strip", "x.so", ""));
  // A bare tool name that is not found is reported as its absolute path in the current folder,
  // with error 4.
  EXPECT_EQ(client.LastError(), "Could not find program, '" + dir.Sub("no-such-strip") + "'");
  EXPECT_EQ(client.LastErrNo(), 4);
}

}  // namespace
