/*
 * Tests the in-memory profile model without reading files. It covers the defaults of a fresh
 * TRAClientProfile and the overwrite rule that decides whether a second Set call replaces a field.
 * It also covers platform and sysroot checks, parsing path specs into TRAPathItem values, where
 * profile files and default sysroots are placed, $(NAME) macro expansion from the environment, and
 * building a client from a profile. EnvGuard records each environment variable before a test
 * changes it and restores them all when it goes out of scope, so tests that depend on HOME, XDG or
 * macro variables do not leak into one another.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "profile/RAClientProfile.h"
#include "profile/RAProfileLocations.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::NativePath;

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  // Records the variable's old value, or that it was unset, before changing it. A null value
  // unsets the variable.
  void Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    // The pointer getenv returns may be invalidated by a later change to the environment, so the
    // old value is copied into a string at once.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      platform::SetEnv(name, value);
    else
      platform::UnsetEnv(name);
  }
  ~EnvGuard() {
    // Restores in reverse order, so a variable set twice in one test ends with the value it had
    // before the first Set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        platform::SetEnv(it->first, *it->second);
      else
        platform::UnsetEnv(it->first);
    }
  }

 private:
  // The name and prior value for each Set call, with nullopt when the variable was unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ProfileModel, FreshProfileDefaults) {
  TRAClientProfile p;
  EXPECT_EQ(p.GetPlatform(), "OSX32");
  EXPECT_EQ(p.GetHost(), "localhost");
  EXPECT_EQ(p.GetPort(), 64211);
  TRACredential c = p.GetCredential();
  EXPECT_TRUE(c.IsPassword);
  EXPECT_FALSE(c.IsEncrypted);
  EXPECT_EQ(c.PasswordOrPassFile, "");
  EXPECT_FALSE(p.HasIncludePaths());
  EXPECT_TRUE(p.GetAllowOverwrite());
}

TEST(ProfileModel, OverwriteRule) {
  // Each field set twice: a profile that allows no overwriting keeps the
  // first value of a guarded field; one that does takes the second.
  auto credential = [](const char* password) {
    TRACredential c;
    c.PasswordOrPassFile = password;
    return c;
  };
  // One row per setter. set stores value 0 or 1, get reads it back as text, and guarded says
  // whether the overwrite flag applies to that field.
  struct Field {
    const char* name;
    std::function<void(TRAClientProfile&, int)> set;  // value 0, then value 1
    std::function<std::string(TRAClientProfile&)> get;
    const char* values[2];
    bool guarded;
  } fields[] = {
      {"Host", [](TRAClientProfile& p, int i) { p.SetHost(i ? "second" : "first"); },
       [](TRAClientProfile& p) { return p.GetHost(); }, {"first", "second"}, true},
      {"GnuSTLVersion", [](TRAClientProfile& p, int i) { p.SetGnuSTLVersion(i ? "4.9" : "4.8"); },
       [](TRAClientProfile& p) { return p.GetGnuSTLVersion(); }, {"4.8", "4.9"}, false},
      {"SDKAaptPath", [](TRAClientProfile& p, int i) { p.SetSDKAaptPath(i ? "/b" : "/a"); },
       [](TRAClientProfile& p) { return p.GetSDKAaptPath(); }, {"/a", "/b"}, true},
      {"DisplayName", [](TRAClientProfile& p, int i) { p.SetDisplayName(i ? "Two" : "One"); },
       [](TRAClientProfile& p) { return p.GetDisplayName(); }, {"One", "Two"}, true},
      {"Port", [](TRAClientProfile& p, int i) { p.SetPort(i ? 200 : 100); },
       [](TRAClientProfile& p) { return std::to_string(p.GetPort()); }, {"100", "200"}, true},
      {"Credential", [&](TRAClientProfile& p, int i) { p.SetCredential(credential(i ? "b" : "a")); },
       [](TRAClientProfile& p) { return p.GetCredential().PasswordOrPassFile; }, {"a", "b"}, true},
  };
  // GnuSTLVersion is the only row with guarded false, so it takes its second value even on a
  // locked profile.
  for (const Field& f : fields) {
    for (bool allow : {false, true}) {
      TRAClientProfile p;
      p.SetAllowOverwrite(allow);
      f.set(p, 0);
      EXPECT_EQ(f.get(p), f.values[0]) << f.name << (allow ? " open" : " locked");
      f.set(p, 1);
      // The expected index is 0 only for a guarded field on a locked profile. For example, a
      // locked Host keeps 'first', while a locked GnuSTLVersion still moves from '4.8' to '4.9'.
      EXPECT_EQ(f.get(p), f.values[f.guarded && !allow ? 0 : 1]) << f.name << (allow ? " open" : " locked");
    }
  }

  // A port that is no port leaves the field unset, locked or not.
  TRAClientProfile p;
  p.SetAllowOverwrite(false);
  // The invalid ports 0 and -5 are refused without counting as a first set, so the later 100 is
  // still accepted on the locked profile.
  p.SetPort(0);
  p.SetPort(-5);
  EXPECT_EQ(p.GetPort(), 64211);
  p.SetPort(100);
  EXPECT_EQ(p.GetPort(), 100);

  TRAClientProfile open;
  open.SetPort(-1);
  EXPECT_EQ(open.GetPort(), 64211);
  // Passing false gives a credential that is not a password, and a stored value comes back marked
  // as encrypted.
  open.SetStoredCredential("ABCDEF", false);
  EXPECT_FALSE(open.GetCredential().IsPassword);
  EXPECT_TRUE(open.GetCredential().IsEncrypted);
}

TEST(ProfileModel, SetPlatform) {
  struct Case {
    const char* value;
    bool ok;
  } cases[] = {
      {"Android", true}, {"OSX32", true},     {"WinARM", true},  {"osx32", false}, {"", false},
      {"Bogus", false},  {"Win32;Win64", true}, {"\"Win32\"", true}, {"Win32;Bogus", false}, {"Win32;", false},
  };
  // Accepted values are known names in exact case, lists joined by ';', and a quoted name. Wrong
  // case, empty text, unknown names and a list with an empty last entry are refused, and a refused
  // value leaves OSX32 in place.
  for (const auto& c : cases) {
    TRAClientProfile p;
    EXPECT_EQ(p.SetPlatform(c.value), c.ok) << c.value;
    EXPECT_EQ(p.GetPlatform(), c.ok ? std::string(c.value) : std::string("OSX32")) << c.value;
  }
  TRAClientProfile locked;
  locked.SetAllowOverwrite(false);
  EXPECT_TRUE(locked.SetPlatform("Android"));
  EXPECT_TRUE(locked.SetPlatform("Bogus"));  // already set: nothing to check
  EXPECT_EQ(locked.GetPlatform(), "Android");
  // Splits on ';' and on spaces, strips quotes so that 'c d' stays one entry, and keeps a trailing
  // empty entry, which is why 'Win32;' is refused above.
  EXPECT_EQ(SplitPlatformList("a; b \"c d\";"), (std::vector<std::string>{"a", "b", "c d", ""}));
}

TEST(ProfileModel, SetSysRootUsesLocalSeparatorsAndKeepsMacros) {
  TRAClientProfile p;
  // A trailing separator is dropped and separators become the platform's own; '/' alone is kept as
  // the root.
  EXPECT_TRUE(p.SetSysRoot("C:/x/y/"));
  EXPECT_EQ(p.GetSysRoot(false), NativePath("C:/x/y"));
  EXPECT_TRUE(p.SetSysRoot("\\srv\\cache\\"));
  EXPECT_EQ(p.GetSysRoot(false), NativePath("/srv/cache"));
  EXPECT_TRUE(p.SetSysRoot("/"));
  EXPECT_EQ(p.GetSysRoot(false), NativePath("/"));
  EXPECT_TRUE(p.SetSysRoot("$(QWSPROFILESDIR)/mac1"));
  EXPECT_EQ(p.GetSysRoot(false), NativePath("$(QWSPROFILESDIR)/mac1"));
  // An empty value returns true but keeps the previous sysroot.
  EXPECT_TRUE(p.SetSysRoot(""));
  EXPECT_EQ(p.GetSysRoot(false), NativePath("$(QWSPROFILESDIR)/mac1"));

  EnvGuard env;
  // The 5000-character value makes the expanded path longer than the check allows, so the stored
  // sysroot stays as it was.
  env.Set("TD_HUGE_MACRO", std::string(5000, 'x').c_str());
  EXPECT_FALSE(p.SetSysRoot("$(TD_HUGE_MACRO)/x"));  // the expansion check refuses it
  EXPECT_EQ(p.GetSysRoot(false), NativePath("$(QWSPROFILESDIR)/mac1"));
}

TEST(PathSpecs, IncludeAndFrameworkExamples) {
  struct Case {
    const char* spec;
    IncludePathKind kind;
    const char* path;
    const char* mask;
    bool sub;
  } cases[] = {
      {"/usr/include/**/*.h", INCLUDE_PATH, "\\usr\\include", "*.h", true},
      {"/usr/include/**", INCLUDE_PATH, "\\usr\\include", "*", true},
      {"/usr/lib/*.dylib", INCLUDE_PATH, "\\usr\\lib", "*.dylib", false},
      {"/usr/include/", INCLUDE_PATH, "\\usr\\include", "*", false},
      {"/usr/lib/libz.dylib", INCLUDE_PATH, "\\usr\\lib", "libz.dylib", false},
      {"/usr/include/*.*", OTHER_PATH, "\\usr\\include", "*", false},
      {"/usr/include/*", LIBRARY_PATH, "\\usr\\include", "*", false},
      {"C:\\", OTHER_PATH, "C:\\", "*", false},
      {"/", OTHER_PATH, "\\", "*", false},
      {"*.h", OTHER_PATH, "", "*.h", false},
      {"name", OTHER_PATH, "", "name", false},
      {"C:x.h", OTHER_PATH, "C:", "x.h", false},
      {"/System/Library/Frameworks/Foundation,*", FRAMEWORK, "\\System\\Library\\Frameworks", "Foundation", true},
      {"Foundation,*.*", FRAMEWORK, "", "Foundation", true},
      {"Foundation", FRAMEWORK, "", "Foundation", false},
      {"/F/UIKit,*/", FRAMEWORK, "\\F\\UIKit,*", "", false},
  };
  // Reading the table: '**' sets IncludeSubDir, and the last component becomes the mask, with '*'
  // used when it is absent or '*.*'. Separators in the path become backslashes. For FRAMEWORK the
  // name before the comma becomes the mask and ',*' or ',*.*' sets sub-folders, while a trailing
  // separator makes the whole text a path.
  for (const auto& c : cases) {
    TRAPathArray array;
    AddPathSpec(array, c.spec, c.kind);
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0].Path, c.path) << c.spec;
    EXPECT_EQ(array[0].MaskOrFramework, c.mask) << c.spec;
    EXPECT_EQ(array[0].IncludeSubDir, c.sub) << c.spec;
    EXPECT_EQ(array[0].DestDir, "");
  }
}

TEST(PathSpecs, SetIncludePathsReplacesUnderTheOverwriteRule) {
  TRAClientProfile p;
  p.SetAllowOverwrite(false);
  // Entries split on ';' and the empty one between ';;' is dropped, which gives two items.
  p.SetIncludePaths(std::vector<std::string>{"/a/*.h;;/b/"}, INCLUDE_PATH);
  auto paths = p.GetIncludePaths(INCLUDE_PATH);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].Path, "\\a");
  EXPECT_EQ(paths[1].Path, "\\b");
  // The profile is locked and the list is already set, so this new list is ignored.
  p.SetIncludePaths(std::vector<std::string>{"/c/"}, INCLUDE_PATH);
  EXPECT_EQ(p.GetIncludePaths(INCLUDE_PATH), paths);
  // OTHER_PATH was never set, so the empty list is accepted, and HasIncludePaths still sees the
  // INCLUDE_PATH items.
  p.SetIncludePaths(std::vector<std::string>{}, OTHER_PATH);
  EXPECT_TRUE(p.GetIncludePaths(OTHER_PATH).empty());
  EXPECT_TRUE(p.HasIncludePaths());

  TRAClientProfile open;
  open.SetIncludePaths(std::vector<std::string>{"/a/;/b/"}, LIBRARY_PATH);
  // With overwriting allowed, the second call replaces the whole list instead of appending to it.
  open.SetIncludePaths(std::vector<std::string>{"/c/"}, LIBRARY_PATH);
  ASSERT_EQ(open.GetIncludePaths(LIBRARY_PATH).size(), 1u);
  EXPECT_EQ(open.GetIncludePaths(LIBRARY_PATH)[0].Path, "\\c");
}

TEST(ProfileLocations, ProfilePathAndDefaultSysRoot) {
  if (testsupport::kOnWindows) GTEST_SKIP() << "Windows takes these folders from its known folders, not HOME or XDG";
  testsupport::TempDir home;
  EnvGuard env;
  env.Set("HOME", home.path().c_str());
  // The XDG and profile-folder variables are cleared so every path falls back to HOME.
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("XDG_DOCUMENTS_DIR", nullptr);
  env.Set("QWSAppDataBaseDir", nullptr);
  env.Set("QWSPROFILESDIR", nullptr);

  TRAClientProfile p;
  p.SetProfileName("mac1");
  EXPECT_EQ(p.GetProfilePath(), home.path() + "/.config/Valdoria/QWS/19.0/mac1.profile");
  // GetSysRoot(true) gives the expanded default sysroot; GetSysRoot(false) gives the stored value,
  // which is empty because none was set.
  EXPECT_EQ(p.GetSysRoot(true), home.path() + "/Documents/Quillwork/Profiles/mac1");
  EXPECT_EQ(p.GetSysRoot(false), "");
  p.SetProfileName("mac2");
  EXPECT_EQ(p.GetProfilePath(), home.path() + "/.config/Valdoria/QWS/19.0/mac2.profile");

  // QWSAppDataBaseDir replaces one folder segment of the config path, and an absolute
  // XDG_CONFIG_HOME replaces HOME/.config.
  env.Set("QWSAppDataBaseDir", "Custom");
  env.Set("XDG_CONFIG_HOME", "/xdg/config");
  env.Set("QWSPROFILESDIR", "/profiles");
  TRAClientProfile q;
  q.SetProfileName("lin");
  EXPECT_EQ(q.GetProfilePath(), "/xdg/config/Valdoria/Custom/19.0/lin.profile");
  EXPECT_EQ(q.GetDefaultSysRoot(), "$(QWSPROFILESDIR)/lin");
  EXPECT_EQ(ExpandMacros(q.GetDefaultSysRoot()), "/profiles/lin");

  // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used again, while the custom base
  // folder still applies.
  env.Set("XDG_CONFIG_HOME", "relative/ignored");
  TRAClientProfile r;
  r.SetProfileName("x");
  EXPECT_EQ(r.GetProfilePath(), home.path() + "/.config/Valdoria/Custom/19.0/x.profile");
}

TEST(MacroExpansion, Examples) {
  EnvGuard env;
  env.Set("QWSPROFILESDIR", "D:\\P");
  env.Set("TD_A", "$(TD_B)");
  env.Set("TD_B", "C:\\b");
  // Each expansion doubles the text, so repeated expansion never settles on a value.
  env.Set("TD_SELF", "$(TD_SELF)$(TD_SELF)");
  env.Set("TD_NOPE", nullptr);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"$(QWSPROFILESDIR)\\mac1", "D:\\P\\mac1"},
      {"C:\\a$b\\c", "C:\\a$b\\c"},
      {"$(TD_NOPE)\\x", "%TD_NOPE%\\x"},
      {"$(TD_A)\\x", "C:\\b\\x"},
      {"$(TD_A\\x", "$(TD_A\\x"},
      {"pre$(TD_B)post", "preC:\\bpost"},
      {"'$(TD_B)'", "'$(TD_B)'"},
      {"x(y)$(TD_B)", "x(y)C:\\b"},
      {"", ""},
  };
  // A '$' without parentheses and an unclosed '$(' stay as written, and an unset variable becomes
  // %NAME%. A value that holds another macro is expanded again, so TD_A gives C:\b, and a macro
  // inside single quotes is left alone.
  for (const auto& c : cases) EXPECT_EQ(ExpandMacros(c.in), c.out) << c.in;
  EXPECT_EQ(ExpandMacro("TD_B"), "C:\\b");
  EXPECT_THROW(ExpandMacros("$(TD_SELF)"), std::exception);  // grows without end: refused
}

TEST(GetNewClientInstance, FillsTheClientFromTheProfile) {
  testsupport::TempDir dir;
  EnvGuard env;
  // The sysroot macro points into a temporary folder, so creating the sysroot touches no real
  // folder.
  env.Set("TD_CACHE", dir.path().c_str());
  TRAClientProfile p;
  p.SetProfileName("mac1");
  p.SetHost("buildhost");
  p.SetPort(5000);
  p.SetPlatform("Linux64");
  p.SetSysRoot("$(TD_CACHE)/sys");
  // Counting the factory's clients shows both the registration of the new client and its removal
  // on delete.
  size_t before = TRAClientFactory::GetInstance()->ClientCount();
  TRAClient* client = p.GetNewClientInstance(nullptr);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(TRAClientFactory::GetInstance()->ClientCount(), before + 1);
  EXPECT_EQ(client->GetName(), "mac1");
  EXPECT_EQ(client->GetHostName(), "buildhost");
  EXPECT_EQ(client->GetPort(), 5000);
  EXPECT_EQ(client->GetPlatform(), "Linux64");
  // The sysroot comes back expanded and ending in a separator, and GetNewClientInstance creates
  // the folder.
  EXPECT_EQ(client->GetSysRoot(), dir.Sub("sys/"));
  EXPECT_TRUE(platform::DirExists(dir.Sub("sys")));
  delete client;
  EXPECT_EQ(TRAClientFactory::GetInstance()->ClientCount(), before);
}

}  // namespace
