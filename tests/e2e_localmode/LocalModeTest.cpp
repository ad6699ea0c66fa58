// tdclient -l end to end: profiles created, shown, saved and refused in an
// isolated home folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Digest of "secret", as every program that shares profiles computes it.
const std::string kSecretDigest = "4169222DD7FCB406479D8EC2622086C4";
// First line of every display; the full-output checks compare it exactly.
const std::string kBanner = "Tandem Client  Version 10.1.1.33";

// Every test gets a fresh temporary home folder and points the client at it, so profiles land only
// in that folder.
class LocalModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::kOnWindows)
      GTEST_SKIP() << "the profile folders are isolated through HOME, which Windows does not use for them";
  }

  // program defaults to the built client; the IDE test passes a copy that sits in a folder of its
  // own.
  testsupport::RunResult Client(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& extraEnv = {},
                                const std::string& program = TD_CLIENT_EXE) {
    testsupport::RunOptions options;
    // HOME points at the temporary home and the folder-choosing variables get empty values, so the
    // host's own settings cannot move the profile folder; extraEnv then overrides any of them.
    options.env = {{"HOME", home_.path()},  {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", ""},
                   {"QWSAppDataBaseDir", ""}, {"QWSPROFILESDIR", ""},  {"QWS", ""}};
    for (const auto& [name, value] : extraEnv) options.env[name] = value;
    options.cwd = home_.path();
    return testsupport::Run(program, args, options);
  }

  // The app folder is QWS by default; with QWSAppDataBaseDir set to another name the client uses
  // that name here, as EnvironmentChoosesFolders checks.
  std::string ProfileDir(const std::string& app = "QWS") const {
    return home_.path() + "/.config/Valdoria/" + app + "/19.0";
  }
  std::string ProfileFile(const std::string& name) const { return ProfileDir() + "/" + name + ".profile"; }
  // Where a profile's sysroot goes when no -s is given, as the display shows it.
  std::string Sysroot(const std::string& name) const { return home_.path() + "/Documents/Quillwork/Profiles/" + name; }

  // The display lines after the banner, for a profile in the default place.
  std::vector<std::string> Display(const std::string& name, const std::vector<std::string>& settings,
                                   const std::vector<std::string>& paths = {}) const {
    // Banner, two blank lines, the profile name and folder, a blank line, then the settings; the
    // paths follow after one more blank line, and only when there are any.
    std::vector<std::string> lines = {kBanner, "", "", "    Profile: " + name + ".profile",
                                      "   Location: " + ProfileDir() + "/", ""};
    lines.insert(lines.end(), settings.begin(), settings.end());
    if (!paths.empty()) {
      lines.push_back("");
      lines.insert(lines.end(), paths.begin(), paths.end());
    }
    return lines;
  }

  testsupport::TempDir home_;
};

// One option of each path kind: -a for other paths, -ai for include paths (two of them, joined by
// ';'), -al for libraries and -af for frameworks.
const std::vector<std::string> kFullArgs = {
    "-l",
    "-h=mac1.example",
    "-p=50001",
    "-m=iOSDevice64",
    "-pw=secret",
    "-a=/Users/dev/data/*.plist",
    "-ai=/usr/include/**/*.h;/usr/local/include/",
    "-al=/usr/lib/libz.dylib",
    "-af=/System/Library/Frameworks/Foundation,*",
};

TEST_F(LocalModeTest, NewProfileIsSavedShownAndReadBack) {
  std::vector<std::string> args = kFullArgs;
  // The trailing slash is dropped: sys/mac1/ is shown and saved as sys/mac1.
  args.push_back("-s=" + home_.Sub("sys/mac1/"));
  args.push_back("mac1");
  testsupport::RunResult run = Client(args);
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> expected = Display(
      "mac1",
      {"   Platform: iOSDevice64", "       Host: mac1.example", "       Port: 50001",
       "   Password: " + kSecretDigest, "    Sysroot: " + home_.Sub("sys/mac1")},
      {"  OtherPath: ", "     Dir: \\Users\\dev\\data", "FileMask: *.plist", " SubDirs: No", "",
       "IncludePath: ", "     Dir: \\usr\\include", "FileMask: *.h", " SubDirs: Yes", "",
       "     Dir: \\usr\\local\\include", "FileMask: *", " SubDirs: No", "",
       "LibraryPath: ", "     Dir: \\usr\\lib", "FileMask: libz.dylib", " SubDirs: No", "",
       "  Framework: ", "     Dir: \\System\\Library\\Frameworks", "    Name: Foundation", " SubDirs: Yes", ""});
  EXPECT_EQ(Lines(run.out), expected);

  // The file writes the sysroot before the password, unlike the display, and the password only as
  // its digest.
  const std::string xml = ReadFile(ProfileFile("mac1"));
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\" DefaultTargets=\"\">\n"
            "  <PropertyGroup>\n"
            "    <Profile_platform>iOSDevice64</Profile_platform>\n"
            "    <Profile_host>mac1.example</Profile_host>\n"
            "    <Profile_port>50001</Profile_port>\n"
            "    <Profile_sysroot>" + home_.Sub("sys/mac1") + "</Profile_sysroot>\n"
            "    <Profile_password>" + kSecretDigest + "</Profile_password>\n"
            "  </PropertyGroup>\n"
            "  <ItemGroup>\n"
            "    <Profile Include=\"\\Users\\dev\\data\">\n"
            "      <FileMask>*.plist</FileMask>\n"
            "      <SubDirs>False</SubDirs>\n"
            "    </Profile>\n"
            "    <ProfileInclude Include=\"\\usr\\include\">\n"
            "      <FileMask>*.h</FileMask>\n"
            "      <SubDirs>True</SubDirs>\n"
            "    </ProfileInclude>\n"
            "    <ProfileInclude Include=\"\\usr\\local\\include\">\n"
            "      <FileMask>*</FileMask>\n"
            "      <SubDirs>False</SubDirs>\n"
            "    </ProfileInclude>\n"
            "    <ProfileLibrary Include=\"\\usr\\lib\">\n"
            "      <FileMask>libz.dylib</FileMask>\n"
            "      <SubDirs>False</SubDirs>\n"
            "    </ProfileLibrary>\n"
            "    <ProfileFramework Include=\"\\System\\Library\\Frameworks\">\n"
            "      <Name>Foundation</Name>\n"
            "      <AllFiles>True</AllFiles>\n"
            "    </ProfileFramework>\n"
            "  </ItemGroup>\n"
            "</Project>\n");
  // The plain password reaches neither the file nor the output.
  EXPECT_EQ(xml.find("secret"), std::string::npos);
  EXPECT_EQ(run.out.find("secret"), std::string::npos);

  // Shown again, everything now comes from the file.
  testsupport::RunResult again = Client({"-l", "mac1"});
  // The second run gives no settings, so the same display has to come wholly from the saved file,
  // and saving it again leaves the bytes unchanged.
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(Lines(again.out), expected);
  EXPECT_EQ(ReadFile(ProfileFile("mac1")), xml);
}

TEST_F(LocalModeTest, CommandLineWinsOverTheFile) {
  ASSERT_EQ(Client({"-l", "-h=old-host", "-p=4000", "-pw=secret", "-ai=/old/*.h", "-al=/keep/*.a", "mac1"}).exitCode, 0);
  // Options given replace the saved ones and the rest stay: the host changes, port 4000 and the
  // library path remain, -pk replaces the digest with ABCDEF as given, and -ai=/new/ replaces the
  // whole include list instead of adding to it.
  testsupport::RunResult run = Client({"-l", "-h=new-host", "-pk=ABCDEF", "-ai=/new/", "mac1"});
  EXPECT_EQ(run.exitCode, 0);
  // Neither run gives -m, so the platform shows as OSX32.
  EXPECT_EQ(Lines(run.out),
            Display("mac1",
                    {"   Platform: OSX32", "       Host: new-host", "       Port: 4000", "   Password: ABCDEF",
                     "    Sysroot: " + Sysroot("mac1")},
                    {"IncludePath: ", "     Dir: \\new", "FileMask: *", " SubDirs: No", "",
                     "LibraryPath: ", "     Dir: \\keep", "FileMask: *.a", " SubDirs: No", ""}));
  const std::string xml = ReadFile(ProfileFile("mac1"));
  EXPECT_NE(xml.find("<Profile_host>new-host</Profile_host>"), std::string::npos);
  EXPECT_NE(xml.find("<Profile_password>ABCDEF</Profile_password>"), std::string::npos);
  // No "old" anywhere means both old-host and the /old include folder left the file.
  EXPECT_EQ(xml.find("old"), std::string::npos);
}

// -pf names a file: the display and the profile show its path, not its contents; with no host or
// port given, localhost and 64211 appear.
TEST_F(LocalModeTest, PassFileIsShownByName) {
  WriteFile(home_.Sub("pass.txt"), kSecretDigest);
  testsupport::RunResult run = Client({"-l", "-pf=" + home_.Sub("pass.txt"), "mac1"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Lines(run.out), Display("mac1", {"   Platform: OSX32", "       Host: localhost", "       Port: 64211",
                                             "   Passfile: " + home_.Sub("pass.txt"), "    Sysroot: " + Sysroot("mac1")}));
  EXPECT_NE(ReadFile(ProfileFile("mac1")).find("<Profile_passfile>" + home_.Sub("pass.txt") + "</Profile_passfile>"),
            std::string::npos);
}

TEST_F(LocalModeTest, EnvironmentChoosesFolders) {
  // QWSAppDataBaseDir "Other" takes the place of QWS in the folder path; QWSPROFILESDIR is set,
  // yet the display keeps the macro.
  testsupport::RunResult run = Client({"-l", "mac1"}, {{"QWSAppDataBaseDir", "Other"}, {"QWSPROFILESDIR", "/srv/p"}});
  EXPECT_EQ(run.exitCode, 0);
  const std::string file = ProfileDir("Other") + "/mac1.profile";
  EXPECT_TRUE(platform::FileExists(file));
  std::vector<std::string> lines = Lines(run.out);
  // Index 4 is the Location line and index 10 the Sysroot line, so at least 11 lines must exist
  // before indexing.
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[4], "   Location: " + ProfileDir("Other") + "/");
  // The default sysroot keeps its macro; it is expanded only for a connection.
  EXPECT_EQ(lines[10], std::string("    Sysroot: $(QWSPROFILESDIR)") + platform::kPathSeparator + "mac1");
}

TEST_F(LocalModeTest, UnwritableProfileGivesW0012AndKeepsTheOldFile) {
  // A name that leaves no room for the new file beside the old one: refused
  // even for root.
  ASSERT_EQ(Client({"-l", "-h=old-host", "mac1"}).exitCode, 0);
  const std::string old = ReadFile(ProfileFile("mac1"));
  // 245 characters, so the file name with ".profile" is 253 characters.
  const std::string name(245, 'm');
  const std::string file = ProfileFile(name);
  // The old contents are put under the long name first, so the check after the run can tell the
  // file was left alone.
  WriteFile(file, old);
  // Saving fails, yet the command exits 0 and the output stops after the warning, with no profile
  // display.
  testsupport::RunResult run = Client({"-l", "-h=new-host", name});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Lines(run.out), std::vector<std::string>({kBanner, "", "Warning: W0012 Cannot save profile: " +
                                                                       file + ", ignored"}));
  EXPECT_EQ(ReadFile(file), old);

  // A file where the profile folder should be.
  WriteFile(home_.Sub(".config/Valdoria/Blocked"), "");
  // A plain file named Blocked sits where the profile folder Blocked would be made, so the folder
  // cannot be created.
  run = Client({"-l", "mac2"}, {{"QWSAppDataBaseDir", "Blocked"}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("Warning: W0012 Cannot save profile: " + ProfileDir("Blocked") + "/mac2.profile, ignored"),
            std::string::npos);
}

TEST_F(LocalModeTest, HostileProfileGivesW0015AndTheCommandLineStillWorks) {
  // Nested entities: a is 10 characters and each e level holds ten of the level below, so e1 is
  // 100 characters and e9, used as the host, would expand to 10^10.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE Project [<!ENTITY a \"aaaaaaaaaa\">";
  for (int i = 1; i < 10; ++i) {
    bomb += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) bomb += i == 1 ? "&a;" : "&e" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><Project><PropertyGroup><Profile_host>&e9;</Profile_host></PropertyGroup></Project>";
  std::string garbage;
  // 4096 bytes from a fixed arithmetic sequence; 131 is odd, so each run of 256 bytes holds every
  // byte value once, and none of it is XML.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) % 256));
  // The four contents cover entity expansion, binary data, bytes that are not UTF-8 inside an
  // element, and 20 MiB of '<'.
  const std::pair<const char*, std::string> cases[] = {
      {"bomb", bomb},
      {"garbage", garbage},
      {"invalid utf-8", "<?xml version=\"1.0\"?><Project><PropertyGroup><Profile_sdkname>\xFF\xFE</Profile_sdkname>"
                        "</PropertyGroup></Project>"},
      {"huge", std::string(20 * 1024 * 1024, '<')},
  };
  for (const auto& [name, content] : cases) {
    // The folder is created each time so that WriteFile has somewhere to write in the first case.
    ASSERT_TRUE(platform::CreateDirs(ProfileDir(), nullptr));
    WriteFile(ProfileFile("mac1"), content);
    testsupport::RunResult run = Client({"-l", "-h=fresh-host", "mac1"});
    EXPECT_EQ(run.exitCode, 0) << name;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 9u) << name;
    // The warning sits at index 2, after the banner and one blank line, pushing every later line
    // down by one: Host is at 8 instead of 7.
    EXPECT_EQ(lines[2], "Warning: W0015 Cannot read profile: " + ProfileFile("mac1") + ", ignored") << name;
    EXPECT_EQ(lines[8], "       Host: fresh-host") << name;
    // The unreadable file is replaced by a profile built from the command line alone.
    EXPECT_NE(ReadFile(ProfileFile("mac1")).find("<Profile_host>fresh-host</Profile_host>"), std::string::npos) << name;
  }
}

// A stand-in program running under the name qws.exe in dir.
struct FakeIde : testsupport::RunningCopy {
  explicit FakeIde(const std::string& dir) : RunningCopy(dir, "qws.exe") {}
};

TEST_F(LocalModeTest, IdeRunningFromTheClientsFolderBlocksSaving) {
  // The client runs from a folder of its own so that the IDE can sit beside it.
  testsupport::TempDir clientDir, otherDir;
  // kExeSuffix adds the platform's ending for programs.
  const std::string client = clientDir.Sub(std::string("tdclient") + testsupport::kExeSuffix);
  WriteFile(client, ReadFile(TD_CLIENT_EXE));
  ASSERT_TRUE(platform::SetExecutable(client, true, nullptr));
  // The profile is created with the copied client, so all three runs use the same program from the
  // same folder.
  ASSERT_EQ(Client({"-l", "-h=old-host", "mac1"}, {}, client).exitCode, 0);
  const std::string old = ReadFile(ProfileFile("mac1"));

  {
    // Inside this block qws.exe runs from another folder, which does not stop the save.
    FakeIde elsewhere(otherDir.path());
    testsupport::RunResult run = Client({"-l", "-h=other-host", "-p=7000", "mac1"}, {}, client);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("       Port: 7000"), std::string::npos);
  }
  const std::string saved = ReadFile(ProfileFile("mac1"));
  EXPECT_NE(saved, old);
  EXPECT_NE(saved.find("<Profile_port>7000</Profile_port>"), std::string::npos);

  // Now qws.exe runs beside the client: saving is refused with W0013, the output ends after the
  // warning, and the file keeps the port 7000 version.
  FakeIde beside(clientDir.path());
  testsupport::RunResult run = Client({"-l", "-p=9000", "mac1"}, {}, client);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Lines(run.out),
            std::vector<std::string>({kBanner, "", "Warning: W0013 Cannot save profile while qws.exe process is running: " +
                                                       ProfileFile("mac1") + ", ignored"}));
  EXPECT_EQ(ReadFile(ProfileFile("mac1")), saved);
}

}  // namespace
