// tdclient with the dummy profile runs the real Debian Android tools:
// packaging, signing (plain and protected passwords), aligning, stripping.
#include <gtest/gtest.h>

#include "common/Text.h"
#include "local/RALocalProxy.h"
#include "platform/FileSystem.h"
#include "credentials/RACredentials.h"
#include "tests/support/ProtectedPassword.h"
#include "tests/support/TestSupport.h"

using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::WriteFile;

namespace {

// The resource package handed to aapt; SetUp skips the tests when it is absent.
const char* kFrameworkRes = "/usr/share/android-framework-res/framework-res.apk";
const char* kPass = "secret12";

// Returns the full path from the first of the two folders that holds the tool. An empty string
// means not installed, which SetUp turns into a skip.
std::string Which(const std::string& tool) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"})
    if (platform::FileExists(std::string(dir) + tool)) return std::string(dir) + tool;
  return std::string();
}

// A protected password as the IDE stores it.
std::string Protect(const std::string& plain) { return testsupport::MakeProtectedPassword(plain, {2}); }

// An SDK folder of links to the Debian tools and a tiny application.
struct AndroidPackagingTest : ::testing::Test {
  // Holds the SDK layout and the app. The client runs with it as working directory, so relative
  // paths in options resolve inside it.
  testsupport::TempDir dir;

  // Builds sdk, jdk and ndk folders of symbolic links to the installed tools, plus a small app:
  // manifest, string resource, asset, dex file and native library.
  void SetUp() override {
    if (testsupport::kOnWindows) GTEST_SKIP() << "the Android tools used here are Debian's Linux programs";
    for (const char* tool : {"aapt", "zipalign", "jarsigner", "keytool", "strip", "readelf", "c++"})
      if (Which(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    if (!platform::FileExists(kFrameworkRes)) GTEST_SKIP() << "android-framework-res is not installed";
    Link("sdk/build-tools/aapt", "aapt");
    Link("sdk/build-tools/zipalign", "zipalign");
    Link("jdk/bin/jarsigner", "jarsigner");
    Link("jdk/bin/keytool", "keytool");
    Link("ndk/bin/strip", "strip");
    Write("app/AndroidManifest.xml",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
          "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.example.tiny\"\n"
          "    android:versionCode=\"1\" android:versionName=\"1.0\">\n"
          "  <application android:label=\"@string/app_name\" />\n"
          "</manifest>\n");
    Write("app/res/values/strings.xml", "<resources><string name=\"app_name\">Tiny</string></resources>\n");
    Write("app/assets/readme.txt", "an asset\n");
    // The explicit length keeps the embedded NUL byte, where the constructor would otherwise stop.
    Write("app/classes/classes.dex", std::string("dex\n035\0", 8) + std::string(100, 'c'));
    Write("app/src/lib/armeabi-v7a/libtiny.so", "not really a library");
    // Every test writes its results under out.
    ASSERT_TRUE(platform::CreateDirs(dir.Sub("out"), nullptr));
  }

  // Creates the parent folders of rel, then a symbolic link there that points at the installed
  // tool.
  void Link(const std::string& rel, const std::string& tool) {
    std::string path = dir.Sub(rel);
    ASSERT_TRUE(platform::CreateDirs(path.substr(0, path.rfind(platform::kPathSeparator)), nullptr));
    ASSERT_TRUE(platform::CreateSymLink(Which(tool), path, nullptr));
  }
  void Write(const std::string& rel, const std::string& content) {
    std::string path = dir.Sub(rel);
    ASSERT_TRUE(platform::CreateDirs(path.substr(0, path.rfind(platform::kPathSeparator)), nullptr));
    WriteFile(path, content);
  }
  // Only the working directory is set here; no environment entries are added.
  RunResult Client(const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.cwd = dir.path();
    return testsupport::Run(TD_CLIENT_EXE, args, options);
  }
  // Runs the installed tool directly, not through the links, to inspect the client's results.
  RunResult Tool(const std::string& tool, const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.cwd = dir.path();
    return testsupport::Run(Which(tool), args, options);
  }
  // Builds the -ap option. Its fields are positional: the tool, the src, classes, res and assets
  // folders, the manifest, the resource package and the output apk.
  std::string Aapt(const std::string& out, const std::string& manifest = "app/AndroidManifest.xml") {
    return "-ap=sdk/build-tools/aapt,app/src,app/classes,app/res,app/assets," + manifest + "," + kFrameworkRes + "," +
           out;
  }
  // Writes keys/tiny.jks with alias tiny and kPass as both passwords. Callers create the keys
  // folder first.
  void MakeKeyStore() {
    TLocalMethodsClient local;
    ASSERT_TRUE(local.GenerateKeyPair(dir.Sub("jdk/bin/keytool"), "tiny", "RSA", 2048, "SHA256withRSA",
                                      "\"CN=Tiny Test, O=Tandem\"", kPass, 365, dir.Sub("keys/tiny.jks"), kPass))
        << local.LastError();
  }
  // Lines of the client's output that report an error with the given number.
  std::vector<std::string> ErrorLines(const RunResult& r, int number) {
    std::vector<std::string> lines;
    // %.4d pads to at least four digits, so 5 gives "Error: E0005 ". Each kept line is returned
    // with that prefix stripped.
    const std::string prefix = text::Format("Error: E%.4d ", number);
    for (const auto& line : Lines(r.out))
      if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
  }
};

// Packages the app and lists its entries. It then signs one apk with plain passwords and one with
// protected passwords, and verifies both. Finally it aligns and checks that the aligned apk keeps
// both its alignment and its signature.
TEST_F(AndroidPackagingTest, PackageSignAlignAndVerify) {
  RunResult r = Client({Aapt("out/tiny.apk")});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  RunResult listing = Tool("aapt", {"list", "out/tiny.apk"});
  for (const char* entry : {"AndroidManifest.xml", "resources.arsc", "assets/readme.txt", "classes.dex",
                            "lib/armeabi-v7a/libtiny.so"})
    EXPECT_NE(listing.out.find(entry), std::string::npos) << entry << "\n" << listing.out;
  ASSERT_TRUE(platform::CreateDirs(dir.Sub("keys"), nullptr));
  MakeKeyStore();
  // copy.apk is taken before signing, so the second signing starts from an unsigned package.
  WriteFile(dir.Sub("out/copy.apk"), ReadFile(dir.Sub("out/tiny.apk")));

  // Plain passwords, then protected ones.
  r = Client({"-j=jdk/bin/jarsigner,out/tiny.apk,tiny,keys/tiny.jks,SHA256withRSA,SHA-256," + std::string(kPass) + "," +
              kPass});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Both algorithm fields are left empty in this form.
  r = Client({"-j=jdk/bin/jarsigner,out/copy.apk,tiny,keys/tiny.jks,,," + Protect(kPass) + "," + Protect(kPass) + ",1"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* apk : {"out/tiny.apk", "out/copy.apk"}) {
    RunResult verify = Tool("jarsigner", {"-verify", apk});
    EXPECT_EQ(verify.exitCode, 0) << verify.out;
    EXPECT_NE(verify.out.find("jar verified."), std::string::npos) << verify.out;
  }

  r = Client({"-z=sdk/build-tools/zipalign,out/tiny.apk,out/aligned/tiny.apk"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // zipalign -c 4 checks 4-byte alignment without changing the file.
  RunResult check = Tool("zipalign", {"-c", "4", "out/aligned/tiny.apk"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // Aligning must leave the signature valid.
  EXPECT_EQ(Tool("jarsigner", {"-verify", "out/aligned/tiny.apk"}).exitCode, 0);
}

TEST_F(AndroidPackagingTest, StripRemovesDebugSections) {
  Write("lib/tiny.cpp", "int tiny(int x) { int y = x * 3; return y + 1; }\n");
  // -g gives the library debug sections for strip to remove.
  RunResult built = Tool("c++", {"-g", "-O0", "-shared", "-fPIC", "-o", "lib/libtiny.so", "lib/tiny.cpp"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  // A second copy, to be stripped in place.
  WriteFile(dir.Sub("lib/inplace.so"), ReadFile(dir.Sub("lib/libtiny.so")));
  ASSERT_NE(Tool("readelf", {"-S", "lib/libtiny.so"}).out.find(".debug_info"), std::string::npos);

  // With an output path, the stripped library is written there; with only an input, the input
  // itself is replaced.
  RunResult r = Client({"-sd=ndk/bin/strip,lib/libtiny.so,out/stripped/libtiny.so"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  r = Client({"-sd=ndk/bin/strip,lib/inplace.so"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* lib : {"out/stripped/libtiny.so", "lib/inplace.so"}) {
    std::string sections = Tool("readelf", {"-S", lib}).out;
    EXPECT_EQ(sections.find(".debug_"), std::string::npos) << lib;
    EXPECT_NE(sections.find(".text"), std::string::npos) << lib;
  }
  EXPECT_NE(Tool("readelf", {"-S", "lib/libtiny.so"}).out.find(".debug_info"), std::string::npos);  // source untouched
}

TEST_F(AndroidPackagingTest, FailuresCarryTheOperationNumber) {
  // A missing tool: 2304 + 4.
  RunResult r = Client({"-ap=sdk/none/aapt,app/src,,,,app/AndroidManifest.xml," + std::string(kFrameworkRes) +
                        ",out/x.apk"});
  EXPECT_EQ(r.exitCode, 1);
  // ErrorLines keeps only the text after the code, so the whole expected list is one message
  // carrying the absolute tool path.
  EXPECT_EQ(ErrorLines(r, 2308), (std::vector<std::string>{"Could not find program, '" + dir.Sub("sdk/none/aapt") + "'"}));

  // A tool that fails: 2304 + 8, the command line, then the tool's own lines.
  r = Client({Aapt("out/bad.apk", "app/Missing.xml")});
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> lines = ErrorLines(r, 2312);
  ASSERT_GE(lines.size(), 2u) << r.out;
  // The first line quotes the command as run, with the tool path in double quotes.
  EXPECT_EQ(lines[0].rfind("Unable to execute '\"" + dir.Sub("sdk/build-tools/aapt") + "\" package -f -M \"" +
                               dir.Sub("app/Missing.xml") + "\"", 0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find("' (Error 1)"), std::string::npos) << lines[0];

  // A wrong keystore password: 2560 + 8, with jarsigner's complaint.
  ASSERT_EQ(Client({Aapt("out/tiny.apk")}).exitCode, 0);
  ASSERT_TRUE(platform::CreateDirs(dir.Sub("keys"), nullptr));
  MakeKeyStore();
  r = Client({"-j=jdk/bin/jarsigner,out/tiny.apk,tiny,keys/tiny.jks,,,wrongpass,wrongpass"});
  EXPECT_EQ(r.exitCode, 1);
  lines = ErrorLines(r, 2568);
  ASSERT_GE(lines.size(), 2u) << r.out;
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  EXPECT_NE(all.find("password"), std::string::npos) << all;
  // The printed command line hides both passwords.
  EXPECT_NE(lines[0].find(" -storepass *** -keypass *** "), std::string::npos) << lines[0];
  // The wrong password appears nowhere in the output.
  EXPECT_EQ(r.out.find("wrongpass"), std::string::npos) << r.out;
}

}  // namespace
