/*
 * Tests reading and writing profile files through TRAClientProfile. ReadProfileSettings fills
 * fields from an XML file and SaveProfileSettings writes them back, and the tests compare the
 * output byte for byte against fixtures in the test-data folder or against text built by
 * ProfileXml. The overwrite flag set with SetAllowOverwrite decides whether a value in the file
 * replaces one already set, so several tests set fields before reading. Failed reads are checked
 * to keep earlier values, and failed writes to leave the old file and its folder as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "profile/RAClientProfile.h"
#include "credentials/RACredentials.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// TD_TESTDATA_DIR comes from the build as a macro, and Fixture joins a fixture name onto it with a
// forward slash.
const std::string kData = TD_TESTDATA_DIR;

// The names in dir, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  // Only the last path component is kept, and directory_iterator never yields . or .., so the
  // result compares directly with a list of bare names; the iterator throws if dir does not exist.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before they are compared with
  // literal vectors.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Fixture(const std::string& name) { return kData + "/" + name; }

// Builds the TRAPathItem that a parsed path spec or a profile item is expected to equal. DestDir
// and Flags default to empty, which is what items without those child elements read back as in the
// tests below.
TRAPathItem Item(const std::string& path, const std::string& mask, bool sub, const std::string& dest = "",
                 const std::string& flags = "") {
  TRAPathItem item;
  item.Path = path;
  item.MaskOrFramework = mask;
  item.IncludeSubDir = sub;
  item.DestDir = dest;
  item.Flags = flags;
  return item;
}

// A profile file with the given property-group and item-group bodies.
std::string ProfileXml(const std::string& properties, const std::string& items = "") {
  // Uses the same header, root element and indentation that SaveProfileSettings writes, so a saved
  // file can be compared with this text as one string. The ItemGroup is left out entirely when
  // items is empty.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\" DefaultTargets=\"\">\n"
         "  <PropertyGroup>\n" + properties + "  </PropertyGroup>\n" +
         (items.empty() ? "" : "  <ItemGroup>\n" + items + "  </ItemGroup>\n") + "</Project>\n";
}

TEST(ProfileFileWrite, EmptyProfileGetsDefaultsAndTheEmptyPasswordDigest) {
  testsupport::TempDir tmp;
  TRAClientProfile profile;
  const std::string path = tmp.Sub("new/dir/p.profile");
  ASSERT_TRUE(profile.SaveProfileSettings(path));  // creates the missing folders
  // A fresh profile writes only platform, host, port and password, and fields that are still empty
  // are omitted. The empty password is stored as its digest, not as an empty element.
  EXPECT_EQ(ReadFile(path), ProfileXml("    <Profile_platform>OSX32</Profile_platform>\n"
                                       "    <Profile_host>localhost</Profile_host>\n"
                                       "    <Profile_port>64211</Profile_port>\n"
                                       "    <Profile_password>D77EE9D51F27F1BFDC3D092D0AA31CEF</Profile_password>\n"));
  EXPECT_EQ(Entries(tmp.Sub("new/dir")), std::vector<std::string>{"p.profile"});  // no new file left behind
}

TEST(ProfileFileRead, IdeProfileFillsEveryField) {
  TRAClientProfile p;
  ASSERT_TRUE(p.ReadProfileSettings(Fixture("ide.profile")));
  struct Case {
    std::string got, want;
  };
  // The sysroot row expects the platform's separator after the macro even though the fixture
  // stores a backslash, because the local path is converted when it is read.
  const Case cases[] = {
      {p.GetPlatform(), "iOSDevice64"},
      {p.GetHost(), "mac-build.example"},
      {std::to_string(p.GetPort()), "64212"},
      {p.GetSDKName(), "iPhoneOS17.0.sdk"},
      {p.GetDisplayName(), "iPhoneOS 17.0"},
      {p.GetVersion(), "17.0"},
      {p.GetBuildVersion(), "21A326"},
      {p.GetXCodeBuildVersion(), "15A240d"},
      {p.GetSysRoot(false), std::string("$(QWSPROFILESDIR)") + platform::kPathSeparator + "mac1"},
      {p.GetRemotePath(), "/Users/dev/remote"},
      {p.GetFrameworkRoot(), "/System/Library/Frameworks"},
      {p.GetIncludePath(), "/usr/include"},
      {p.GetLibraryPath(), "/usr/lib"},
      {p.GetStartupObj(), "crt1.o"},
      {p.GetEndCodeObj(), "crtend.o"},
      {p.GetStartupObjS(), "crt1S.o"},
      {p.GetEndCodeObjS(), "crtendS.o"},
      {p.GetNDKArmLinuxAndroidFile(), "C:\\ndk\\arm-linux-androideabi-ld.exe"},
      {p.GetNDKArmLinuxAndroidStripFile(), "C:\\ndk\\arm-linux-androideabi-strip.exe"},
      {p.GetNDKApiPath(), "C:\\ndk\\platforms\\android-21"},
      {p.GetNDKBasePath(), "C:\\ndk"},
      {p.GetNDKGdbServerPath(), "C:\\ndk\\gdbserver"},
      {p.GetSDKZipAlignPath(), "C:\\sdk\\zipalign.exe"},
      {p.GetSDKAndroidPath(), "C:\\sdk\\android.bat"},
      {p.GetSDKAdbPath(), "C:\\sdk\\adb.exe"},
      {p.GetSDKAaptPath(), "C:\\sdk\\aapt.exe"},
      {p.GetSDKApiLevelPath(), "C:\\sdk\\platforms\\android-33"},
      {p.GetJDKPath(), "C:\\jdk"},
      {p.GetJDKJarsignerPath(), "C:\\jdk\\bin\\jarsigner.exe"},
      {p.GetJDKKeyToolPath(), "C:\\jdk\\bin\\keytool.exe"},
      {p.GetOrloNDKLibraryPath(), "C:\\ndk\\orlo\\lib"},
      {p.GetCobaltNDKLibraryPath(), "C:\\ndk\\cobalt\\lib"},
      {p.GetGnuSTLVersion(), "4.9"},
      {p.GetSDKBasePath(), "C:\\winsdk"},
      {p.GetSDKMakeAppxPath(), "C:\\winsdk\\makeappx.exe"},
      {p.GetSDKSignToolPath(), "C:\\winsdk\\signtool.exe"},
      {p.GetSDKMakeCertPath(), "C:\\winsdk\\makecert.exe"},
      {p.GetSDKPvk2pfxPath(), "C:\\winsdk\\pvk2pfx.exe"},
  };
  // The index in the failure message points at the row in cases that failed.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "field " << i;

  // A password read from a file is taken as already encrypted: the digest is kept verbatim and
  // both IsPassword and IsEncrypted are set.
  TRACredential credential = p.GetCredential();
  EXPECT_EQ(credential.PasswordOrPassFile, "4169222DD7FCB406479D8EC2622086C4");
  EXPECT_TRUE(credential.IsPassword);
  EXPECT_TRUE(credential.IsEncrypted);

  // Each item element goes into the array of its own kind. Path separators read back as
  // backslashes, and the framework item carries its flags text.
  EXPECT_EQ(p.GetIncludePaths(OTHER_PATH), TRAPathArray({Item("\\Users\\dev\\data", "*.plist", true, "data")}));
  EXPECT_EQ(p.GetIncludePaths(INCLUDE_PATH),
            TRAPathArray({Item("\\usr\\include", "*.h", true, "inc"), Item("\\usr\\local\\include", "*", false)}));
  EXPECT_EQ(p.GetIncludePaths(LIBRARY_PATH), TRAPathArray({Item("\\usr\\lib", "*.dylib", false, "lib")}));
  EXPECT_EQ(p.GetIncludePaths(FRAMEWORK),
            TRAPathArray({Item("\\System\\Library\\Frameworks", "Foundation", true, "", "weak")}));
}

TEST(ProfileFileWrite, IdeProfileRoundTripsAsWritten) {
  testsupport::TempDir tmp;
  TRAClientProfile p;
  ASSERT_TRUE(p.ReadProfileSettings(Fixture("ide.profile")));
  // Reading and then saving must reproduce the fixture with only the sysroot separator changed, so
  // the writer's element order and formatting have to match the fixture's exactly.
  ASSERT_TRUE(p.SaveProfileSettings(tmp.Sub("out.profile")));
  // Only the sysroot changes: a local path takes the platform's separator.
  std::string expected = text::ReplaceAll(ReadFile(Fixture("ide.profile")), "$(QWSPROFILESDIR)\\mac1",
                                          std::string("$(QWSPROFILESDIR)") + platform::kPathSeparator + "mac1");
  EXPECT_EQ(ReadFile(tmp.Sub("out.profile")), expected);
}

TEST(ProfileFileRead, TwoGroupsAreBothReadUnderTheOverwriteRule) {
  // With overwrite off the first group's host stays; with it on, the second group's host replaces
  // it. Port and include paths come out the same under both settings.
  for (bool allowOverwrite : {false, true}) {
    TRAClientProfile p;
    p.SetAllowOverwrite(allowOverwrite);
    ASSERT_TRUE(p.ReadProfileSettings(Fixture("two_groups.profile")));
    EXPECT_EQ(p.GetHost(), allowOverwrite ? "second-host" : "first-host");
    EXPECT_EQ(p.GetPort(), 1234);
    EXPECT_EQ(p.GetIncludePaths(INCLUDE_PATH), TRAPathArray({Item("\\a", "*.h", true), Item("\\b", "*.hpp", false)}));
  }
  // An unknown element is not carried into a new file.
  testsupport::TempDir tmp;
  TRAClientProfile p;
  ASSERT_TRUE(p.ReadProfileSettings(Fixture("two_groups.profile")));
  ASSERT_TRUE(p.SaveProfileSettings(tmp.Sub("out.profile")));
  EXPECT_EQ(ReadFile(tmp.Sub("out.profile")).find("Unknown_element"), std::string::npos);
}

// The host and include paths are set as if from the command line before reading. With overwrite
// off the file's host and include paths are ignored, while fields still unset, such as port and
// library paths, are taken from the file.
TEST(ProfileFileRead, CommandLineValuesWinWhenOverwriteIsOff) {
  TRAClientProfile p;
  p.SetAllowOverwrite(false);
  p.SetHost("from-command-line");
  p.SetIncludePaths(std::vector<std::string>{"/cmd/*.h"}, INCLUDE_PATH);
  ASSERT_TRUE(p.ReadProfileSettings(Fixture("ide.profile")));
  EXPECT_EQ(p.GetHost(), "from-command-line");
  EXPECT_EQ(p.GetPort(), 64212);
  ASSERT_EQ(p.GetIncludePaths(INCLUDE_PATH).size(), 1u);
  EXPECT_EQ(p.GetIncludePaths(INCLUDE_PATH)[0].MaskOrFramework, "*.h");
  EXPECT_EQ(p.GetIncludePaths(LIBRARY_PATH).size(), 1u);
}

TEST(ProfileFileRead, ForeignRootMissingFileAndDummyReadNothing) {
  TRAClientProfile p;
  p.SetIncludePaths(std::vector<std::string>{"/keep/"}, OTHER_PATH);
  // A missing file and the dummy profile name both return true without changing anything, as the
  // kept OTHER_PATH item shows afterwards.
  EXPECT_TRUE(p.ReadProfileSettings(Fixture("missing.profile")));
  EXPECT_TRUE(p.ReadProfileSettings(Fixture("@vld_@@dummy_@@@profile_name.profile")));
  EXPECT_EQ(p.GetIncludePaths(OTHER_PATH).size(), 1u);
  // Returns true and leaves the host at its default.
  EXPECT_TRUE(p.ReadProfileSettings(Fixture("foreign_root.profile")));
  EXPECT_EQ(p.GetHost(), "localhost");
  // The file's empty arrays are still stored: with overwrite on they empty the profile's.
  EXPECT_FALSE(p.HasIncludePaths());
}

// Each block uses a fresh profile, so only values set from the failing file itself can show.
TEST(ProfileFileRead, FailuresKeepWhatWasReadBefore) {
  {
    TRAClientProfile p;
    // A file that is not XML fails and leaves the defaults in place.
    EXPECT_FALSE(p.ReadProfileSettings(Fixture("not_xml.profile")));
    EXPECT_EQ(p.GetHost(), "localhost");
  }
  {
    TRAClientProfile p;
    // This file fails partway through: the host read before the bad element stays, later fields
    // stay empty, and no paths are stored.
    EXPECT_FALSE(p.ReadProfileSettings(Fixture("nested_value.profile")));
    EXPECT_EQ(p.GetHost(), "before-failure");
    EXPECT_EQ(p.GetSDKName(), "");
    EXPECT_EQ(p.GetVersion(), "");
    EXPECT_FALSE(p.HasIncludePaths());
  }
  {
    testsupport::TempDir tmp;
    // The second item's SubDirs text 'yes' is not a boolean, so reading stops there. The first
    // item, and the second item's path and mask, are already stored; the second's DestDir and the
    // third item are never read.
    WriteFile(tmp.Sub("p.profile"), ProfileXml("", "    <Profile Include=\"\\usr\\include\">\n"
                                                    "      <FileMask>*.h</FileMask>\n"
                                                    "      <SubDirs>true</SubDirs>\n"
                                                    "    </Profile>\n"
                                                    "    <Profile Include=\"\\usr\\lib\">\n"
                                                    "      <FileMask>*.a</FileMask>\n"
                                                    "      <SubDirs>yes</SubDirs>\n"
                                                    "      <DestDir>never</DestDir>\n"
                                                    "    </Profile>\n"
                                                    "    <Profile Include=\"\\never\" />\n"));
    TRAClientProfile p;
    EXPECT_FALSE(p.ReadProfileSettings(tmp.Sub("p.profile")));
    EXPECT_EQ(p.GetIncludePaths(OTHER_PATH),
              TRAPathArray({Item("\\usr\\include", "*.h", true), Item("\\usr\\lib", "*.a", false)}));
  }
}

TEST(ProfileFileRead, ValueForms) {
  struct Case {
    std::string properties;
    int32_t port;
  };
  // Port text that is not a whole number in range leaves the default 64211, and the read still
  // succeeds. This covers letters, zero, trailing characters, overflow and negatives. Only 8080 is
  // taken.
  const Case ports[] = {{"<Profile_port>abc</Profile_port>", 64211}, {"<Profile_port>0</Profile_port>", 64211},
                        {"<Profile_port>12x</Profile_port>", 64211}, {"<Profile_port>99999999999</Profile_port>", 64211},
                        {"<Profile_port>-5</Profile_port>", 64211},  {"<Profile_port>8080</Profile_port>", 8080}};
  testsupport::TempDir tmp;
  for (const Case& c : ports) {
    WriteFile(tmp.Sub("p.profile"), ProfileXml(c.properties));
    TRAClientProfile p;
    EXPECT_TRUE(p.ReadProfileSettings(tmp.Sub("p.profile")));
    EXPECT_EQ(p.GetPort(), c.port) << c.properties;
  }

  // Text is taken as it stands; an empty element is skipped.
  WriteFile(tmp.Sub("p.profile"), ProfileXml("<Profile_host>  spaced  </Profile_host><Profile_sdkname></Profile_sdkname>"
                                             "<Profile_version>  </Profile_version>"));
  TRAClientProfile p;
  // Set before reading to show that the empty sdkname element does not clear it.
  p.SetSDKName("kept");
  EXPECT_TRUE(p.ReadProfileSettings(tmp.Sub("p.profile")));
  EXPECT_EQ(p.GetHost(), "  spaced  ");
  EXPECT_EQ(p.GetSDKName(), "kept");
  EXPECT_EQ(p.GetVersion(), "  ");

  // Booleans: True/False in any case, or numbers.
  const std::pair<const char*, bool> booleans[] = {{"TRUE", true}, {"false", false}, {"1", true},
                                                   {"0", false},   {"-2", true},     {"0.0", false}};
  // Each value goes into AllFiles of a ProfileFramework item, which sets IncludeSubDir. '-2' reads
  // as true and '0.0' as false, so numbers are judged by their value, not by their text.
  for (const auto& [text, want] : booleans) {
    WriteFile(tmp.Sub("b.profile"), ProfileXml("", std::string("<ProfileFramework Include=\"\\F\"><Name>N</Name><AllFiles>") +
                                                       text + "</AllFiles></ProfileFramework>"));
    TRAClientProfile q;
    EXPECT_TRUE(q.ReadProfileSettings(tmp.Sub("b.profile"))) << text;
    ASSERT_EQ(q.GetIncludePaths(FRAMEWORK).size(), 1u);
    EXPECT_EQ(q.GetIncludePaths(FRAMEWORK)[0].IncludeSubDir, want) << text;
  }
}

TEST(ProfileFileCredential, PlainIsWrittenEncryptedAndPassFilesKeepTheirPath) {
  testsupport::TempDir tmp;
  TRAClientProfile p;
  TRACredential plain;
  // A default TRACredential is a password that is not encrypted, so this is a plain password.
  plain.PasswordOrPassFile = "secret";
  p.SetCredential(plain);
  ASSERT_TRUE(p.SaveProfileSettings(tmp.Sub("a.profile")));
  const std::string first = ReadFile(tmp.Sub("a.profile"));
  // The plain text never reaches the file; the file holds EncryptPassword's output instead.
  EXPECT_EQ(first.find("secret"), std::string::npos);
  EXPECT_NE(first.find("<Profile_password>" + EncryptPassword("secret") + "</Profile_password>"), std::string::npos);

  TRAClientProfile back;
  ASSERT_TRUE(back.ReadProfileSettings(tmp.Sub("a.profile")));
  // Reading back keeps the digest as stored and marks it encrypted, so the next save does not
  // encrypt it a second time and writes the same bytes as the first.
  EXPECT_EQ(back.GetCredential().PasswordOrPassFile, EncryptPassword("secret"));
  EXPECT_TRUE(back.GetCredential().IsEncrypted);
  ASSERT_TRUE(back.SaveProfileSettings(tmp.Sub("b.profile")));
  EXPECT_EQ(ReadFile(tmp.Sub("b.profile")), first);

  // A pass file with an empty path is written empty and read back as unset.
  TRAClientProfile empty;
  TRACredential passFile;
  passFile.IsPassword = false;
  empty.SetCredential(passFile);
  ASSERT_TRUE(empty.SaveProfileSettings(tmp.Sub("c.profile")));
  EXPECT_NE(ReadFile(tmp.Sub("c.profile")).find("<Profile_passfile></Profile_passfile>"), std::string::npos);
  TRAClientProfile emptyBack;
  ASSERT_TRUE(emptyBack.ReadProfileSettings(tmp.Sub("c.profile")));
  EXPECT_TRUE(emptyBack.GetCredential().PasswordOrPassFile.empty());
  // The empty element is skipped on read, so the credential keeps its default password form.
  EXPECT_TRUE(emptyBack.GetCredential().IsPassword);
}

TEST(ProfileFileWrite, FailureLeavesTheOldFileIntact) {
  testsupport::TempDir tmp;
  // A name that leaves no room for a new file beside it.
  const std::string path = tmp.Sub(std::string(250, 'p'));
  WriteFile(path, "old content");
  TRAClientProfile p;
  p.SetHost("new-host");
  // The save fails because there is no room for the temporary name beside the path. The old
  // content and the folder listing show that nothing was touched.
  EXPECT_FALSE(p.SaveProfileSettings(path));
  EXPECT_EQ(ReadFile(path), "old content");
  // Only the original name remains, so no partial temporary file is left behind.
  EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{std::string(250, 'p')});
  // A folder that cannot be created: a file stands where it should be.
  WriteFile(tmp.Sub("blocker"), "");
  EXPECT_FALSE(p.SaveProfileSettings(tmp.Sub("blocker/sub/p.profile")));
  // The same profile still saves to a usable path after both failures.
  EXPECT_TRUE(p.SaveProfileSettings(tmp.Sub("p.profile")));
  EXPECT_NE(ReadFile(tmp.Sub("p.profile")).find("new-host"), std::string::npos);
}

// The stored digest alone logs in: only the owner may read a saved profile,
// also after a re-save over a file others could read, and the new file is
// never written through a name that already exists.
TEST(ProfileFileWrite, SavedFilesAreOwnerOnly) {
  if (testsupport::kOnWindows) GTEST_SKIP() << "POSIX permission bits; Windows files take their folder's access list";
  namespace fs = std::filesystem;
  testsupport::TempDir tmp;
  const std::string path = tmp.Sub("p.profile");
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  // Masks out the file type and the special bits, so only the nine permission bits are compared.
  auto mode = [&] { return fs::status(path).permissions() & fs::perms::all; };
  TRAClientProfile p;
  p.SetHost("first");
  ASSERT_TRUE(p.SaveProfileSettings(path));
  EXPECT_EQ(mode(), ownerOnly);
  // A second save over an existing owner-only file keeps that mode.
  ASSERT_TRUE(p.SaveProfileSettings(path));
  EXPECT_EQ(mode(), ownerOnly);
  // Widens the file to group and other read before the next save; those bits must not carry over
  // into the new file.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Leftovers of an older save: a folder and a link where a fixed temporary
  // name would go.
  WriteFile(tmp.Sub("victim"), "victim");
  ASSERT_TRUE(platform::CreateSymLink(tmp.Sub("victim"), path + ".new", nullptr));
  ASSERT_TRUE(platform::CreateDir(path + ".tmp", nullptr));
  p.SetHost("second");
  ASSERT_TRUE(p.SaveProfileSettings(path));
  EXPECT_EQ(mode(), ownerOnly);
  EXPECT_NE(ReadFile(path).find("second"), std::string::npos);
  // An unchanged victim shows the save did not write through the link. The final listing shows
  // both leftovers untouched and no other file added.
  EXPECT_EQ(ReadFile(tmp.Sub("victim")), "victim");
  EXPECT_EQ(Entries(tmp.path()), (std::vector<std::string>{"p.profile", "p.profile.new", "p.profile.tmp", "victim"}));
}

// Hostile files are refused without harm to what the profile already holds.
TEST(ProfileFileRead, HostileFilesAreRefused) {
  testsupport::TempDir tmp;
  std::string deep, closing;
  // 200,000 nested <d> elements, used both closed inside a value and left unclosed as a whole
  // file.
  for (int i = 0; i < 200000; ++i) deep += "<d>", closing += "</d>";
  std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE Project [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
  // Entities e1 to e9 each refer to the one before ten times, so expanding e9 would yield the text
  // of a repeated 10^9 times.
  for (int i = 1; i < 10; ++i) {
    std::string prev = i == 1 ? "a" : "e" + std::to_string(i - 1);
    bomb += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&" + prev + ";";
    bomb += "\">\n";
  }
  bomb += "]>\n<Project><PropertyGroup><Profile_host>&e9;</Profile_host></PropertyGroup></Project>\n";
  std::string garbage;
  // Bytes spread over all 256 values and computed from the index, so the content is the same on
  // every run.
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));

  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"huge", ProfileXml("<Profile_sdkname>" + std::string(17 * 1024 * 1024, 'x') + "</Profile_sdkname>")},
      {"deep", ProfileXml("<Profile_sdkname>" + deep + closing + "</Profile_sdkname>")},
      {"deep unclosed", deep},
      {"bomb", bomb},
      {"invalid utf-8", ProfileXml("<Profile_sdkname>bad \xC3\x28 text</Profile_sdkname>")},
      {"garbage", garbage},
      {"garbage after root", "<Project/>\x01\x02garbage"},
  };
  // Each case starts from a profile with overwrite off and a host already set. A refused file must
  // return false and leave both that host and the empty SDK name unchanged.
  for (const auto& [name, content] : cases) {
    WriteFile(tmp.Sub("p.profile"), content);
    TRAClientProfile p;
    p.SetAllowOverwrite(false);
    p.SetHost("command-line-host");
    EXPECT_FALSE(p.ReadProfileSettings(tmp.Sub("p.profile"))) << name;
    EXPECT_EQ(p.GetHost(), "command-line-host") << name;
    EXPECT_EQ(p.GetSDKName(), "") << name;
  }
}

}  // namespace
