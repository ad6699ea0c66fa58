/*
 * Tests the command-line parser of TClientConfiguration by feeding argument lists and checking
 * three things: the outcome, the configuration's fields, and the exact warning or error lines it
 * reports through its line callback. Parse builds a fresh configuration for each call, so a test
 * sees only the lines from its own arguments. The cases cover option spellings, three-character
 * option prefixes, comma-separated field lists with single-quote grouping, the dummy profile for
 * options that need no profile, entry lists and malformed or huge input. Entry splitting for put
 * and get is called directly on one shared configuration.
 */
#include <gtest/gtest.h>

#include "frontend/RAClientCmd.h"
#include "tests/support/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// One parse's result: the lines the configuration reported, the configuration itself (owned here)
// and the outcome of ParseCmdLineOptions.
struct Parsed {
  Lines lines;
  std::unique_ptr<TClientConfiguration> config;
  ParseOutcome outcome;
};

// The configuration's callback appends every reported line to p.lines, and ParseCmdLineOptions
// runs exactly once, so lines and outcome belong to this argument list alone.
Parsed Parse(const Lines& args) {
  Parsed p;
  auto* lines = &p.lines;
  p.config = std::make_unique<TClientConfiguration>([lines](const std::string& l) { lines->push_back(l); });
  p.outcome = p.config->ParseCmdLineOptions(args);
  return p;
}

// A single bare argument is taken as the profile name with no lines printed. The defaults are:
// timeout 0, error count 20, FOverwrite on but GetAllowOverwrite off, every include-path kind in
// FAddOptions, localhost on port 64211, and no put list.
TEST(ParseCmdLine, ProfileNameAndDefaults) {
  auto p = Parse({"mac1"});
  EXPECT_EQ(p.outcome, ParseOutcome::kRun);
  EXPECT_TRUE(p.lines.empty());
  const auto& c = *p.config;
  EXPECT_EQ(c.GetProfileName(), "mac1");
  EXPECT_EQ(c.FTimeOut, 0);
  EXPECT_EQ(c.FErrorCount, 20);
  EXPECT_TRUE(c.FOverwrite);
  EXPECT_FALSE(c.GetAllowOverwrite());
  EXPECT_EQ(c.FAddOptions, IncludePathKindSet::All());
  EXPECT_EQ(c.GetHost(), "localhost");
  EXPECT_EQ(c.GetPort(), 64211);
  EXPECT_EQ(c.FPutPath, nullptr);
}

// The host goes through the profile values, where the first accepted value wins, so -hfirst
// -hsecond leaves "first". Fields held on the configuration itself take the last value, so -t5 -t9
// leaves 9.
TEST(ParseCmdLine, OptionForms) {
  // Every form that sets the host; the first accepted profile value wins.
  for (const char* arg : {"-hbuildhost", "-h=buildhost", "--host=buildhost"}) {
    auto p = Parse({arg, "mac1"});
    EXPECT_EQ(p.config->GetHost(), "buildhost") << arg;
  }
  EXPECT_EQ(Parse({"-hfirst", "-hsecond", "p"}).config->GetHost(), "first");
  // The configuration's own fields: the last value wins.
  EXPECT_EQ(Parse({"-t5", "-t9", "p"}).config->FTimeOut, 9);
  EXPECT_EQ(Parse({"--timeout=-1", "p"}).config->FTimeOut, -1);
  EXPECT_EQ(Parse({"-e=0", "p"}).config->FErrorCount, 0);
  // Flags stand alone.
  auto flags = Parse({"-l", "--keep", "-v", "p"});
  EXPECT_TRUE(flags.config->FLocal);
  EXPECT_FALSE(flags.config->FOverwrite);
  EXPECT_TRUE(flags.config->FVerbose);
  EXPECT_EQ(flags.config->FAddOptions, IncludePathKindSet::All());  // flags keep the default
}

// Without '=', a longer option name can swallow the value's first letter. "-aimages\*.png" is read
// as -ai with "mages\*.png", giving an INCLUDE_PATH entry "mages". With '=' it is plain -a and an
// OTHER_PATH entry "images". The same happens with -un and -sd, which receive "otes.txt" and "ir"
// and warn. In contrast, "-iiapp.ipa,device1" reaches -i's own ipa warning with
// "iapp.ipa,device1".
TEST(ParseCmdLine, ThreeCharacterOptionRules) {
  auto ai = Parse({"-aimages\\*.png", "p"});
  EXPECT_TRUE(ai.config->FAddOptions.Contains(INCLUDE_PATH));
  EXPECT_FALSE(ai.config->FAddOptions.Contains(OTHER_PATH));
  ASSERT_EQ(ai.config->GetIncludePaths(INCLUDE_PATH).size(), 1u);
  EXPECT_EQ(ai.config->GetIncludePaths(INCLUDE_PATH)[0].Path, "mages");

  auto a = Parse({"-a=images\\*.png", "p"});
  ASSERT_EQ(a.config->GetIncludePaths(OTHER_PATH).size(), 1u);
  EXPECT_EQ(a.config->GetIncludePaths(OTHER_PATH)[0].Path, "images");

  auto un = Parse({"-unotes.txt", "p"});
  EXPECT_EQ(un.lines, Lines{"Warning: W0022 Invalid universal option: otes.txt, ignored"});
  EXPECT_TRUE(Parse({"-u8.txt", "p"}).config->FUTF8Encoding);

  auto sd = Parse({"-sdir", "p"});
  EXPECT_EQ(sd.lines, Lines{"Warning: W0021 Invalid stripdebug option: ir, ignored"});
  EXPECT_EQ(sd.config->GetProfileName(), "p");

  auto ii = Parse({"-iiapp.ipa,device1", "p"});
  EXPECT_EQ(ii.lines, Lines{"Warning: W0008 Invalid ipa option: iapp.ipa,device1, ignored"});
  // With '=', -ii splits its value into the ipa path and the device id.
  auto iiEq = Parse({"-ii=app.ipa,device1", "p"});
  EXPECT_TRUE(iiEq.config->FInstallIpa);
  EXPECT_EQ(iiEq.config->FInstallIpaPath, "app.ipa");
  EXPECT_EQ(iiEq.config->FInstallIpaDeviceId, "device1");

  // -apX is -a with pX; -pwX is the password.
  auto ap = Parse({"-apx", "p"});
  EXPECT_EQ(ap.config->GetIncludePaths(OTHER_PATH)[0].MaskOrFramework, "px");
  // -pw stores the text itself as the password. -pk marks the credential as both a password and
  // encrypted.
  EXPECT_EQ(Parse({"-pwsecret", "p"}).config->GetCredential().PasswordOrPassFile, "secret");
  auto pk = Parse({"-pkABC", "p"}).config->GetCredential();
  EXPECT_TRUE(pk.IsPassword);
  EXPECT_TRUE(pk.IsEncrypted);
}

// Each case ends with kExitFailure and exactly one line. Long options need '=' (--host buildhost).
// Flags take no value (--local=1, -lx). The profile must be the last argument (mac1 -l). An error
// before -? still wins. A lone "-" is an invalid option. Arguments that leave no usable profile,
// such as none, only flags, "a?b" or an empty string, give E0002.
TEST(ParseCmdLine, InvalidOptionsEndTheScan) {
  struct Case {
    Lines args;
    std::string line;
  } cases[] = {
      {{"-x", "p"}, "Error: E0001 Invalid option: -x; use tdclient -? for Help"},
      {{"--host", "buildhost", "p"}, "Error: E0001 Invalid option: --host; use tdclient -? for Help"},
      {{"--local=1", "p"}, "Error: E0001 Invalid option: --local=1; use tdclient -? for Help"},
      {{"-lx", "p"}, "Error: E0001 Invalid option: -lx; use tdclient -? for Help"},
      {{"--utf8encode", "p"}, "Error: E0001 Invalid option: --utf8encode; use tdclient -? for Help"},
      {{"mac1", "-l"}, "Error: E0001 Invalid option: mac1; use tdclient -? for Help"},
      {{"-h", "first", "p"}, "Error: E0001 Invalid option: first; use tdclient -? for Help"},
      {{"", "p"}, "Error: E0001 Invalid option: ; use tdclient -? for Help"},
      {{"-x", "-?"}, "Error: E0001 Invalid option: -x; use tdclient -? for Help"},
      {{}, "Error: E0002 Missing profile name; use tdclient -? for Help"},
      {{"-v"}, "Error: E0002 Missing profile name; use tdclient -? for Help"},
      {{"a?b"}, "Error: E0002 Missing profile name; use tdclient -? for Help"},
      {{""}, "Error: E0002 Missing profile name; use tdclient -? for Help"},
      {{"-"}, "Error: E0001 Invalid option: -; use tdclient -? for Help"},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.args);
    EXPECT_EQ(p.outcome, ParseOutcome::kExitFailure);
    EXPECT_EQ(p.lines, Lines{c.line});
  }
  // -h before the last argument stores an empty host, then the name is the profile.
  EXPECT_EQ(Parse({"-h", "first"}).config->GetProfileName(), "first");
}

// Warnings printed before -? are kept and come first, followed by the usage text. The scan then
// stops, so the later -x produces no error and the outcome is kExitSuccess.
TEST(ParseCmdLine, HelpStopsTheScanAfterEarlierWarnings) {
  auto p = Parse({"-mBogus", "-?", "-x"});
  EXPECT_EQ(p.outcome, ParseOutcome::kExitSuccess);
  ASSERT_GT(p.lines.size(), 3u);
  EXPECT_EQ(p.lines[0], "Warning: W0001 Invalid platform: Bogus, ignored");
  EXPECT_EQ(p.lines[1], "Usage: tdclient [<options>] ProfileName");
  EXPECT_EQ(Parse({"--help"}).outcome, ParseOutcome::kExitSuccess);
}

// A bad single value only warns: the outcome stays kRun and the one line quotes the rejected
// value, even when it is empty (-m=, -p).
TEST(ParseCmdLine, SingleValueWarnings) {
  struct Case {
    std::string arg;
    std::string line;
  } cases[] = {
      {"-mosx32", "Warning: W0001 Invalid platform: osx32, ignored"},
      {"-m=", "Warning: W0001 Invalid platform: , ignored"},
      {"-p0", "Warning: W0002 Invalid port: 0, ignored"},
      {"-pabc", "Warning: W0002 Invalid port: abc, ignored"},
      {"-p", "Warning: W0002 Invalid port: , ignored"},
      {"-tsoon", "Warning: W0004 Invalid timeout: soon, ignored"},
      {"-e1.5", "Warning: W0005 Invalid error count: 1.5, ignored"},
      {"-pf/no/such/passfile", "Warning: W0011 File does not exist: /no/such/passfile, ignored"},
      {"-C=remote/dir", "Warning: W0016 Invalid clean option: remote/dir, ignored"},
  };
  for (const auto& c : cases) {
    auto p = Parse({c.arg, "p"});
    EXPECT_EQ(p.outcome, ParseOutcome::kRun);
    EXPECT_EQ(p.lines, Lines{c.line}) << c.arg;
  }
  // A rejected port does not block a later valid one, so 8080 is stored.
  auto port = Parse({"-p0", "-p=8080", "p"});
  EXPECT_EQ(port.config->GetPort(), 8080);
  EXPECT_EQ(Parse({"-mAndroid", "p"}).config->GetPlatform(), "Android");
}

// An existing pass file produces no warning. The credential holds the file's path, not its
// content, and is marked encrypted but not a password.
TEST(ParseCmdLine, PassFileThatExists) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Sub("pass"), "secret");
  auto p = Parse({"-pf" + dir.Sub("pass"), "p"});
  EXPECT_TRUE(p.lines.empty());
  TRACredential cred = p.config->GetCredential();
  EXPECT_FALSE(cred.IsPassword);
  EXPECT_TRUE(cred.IsEncrypted);
  EXPECT_EQ(cred.PasswordOrPassFile, dir.Sub("pass"));
}

TEST(ParseCmdLine, FieldListSetters) {
  // Single quotes keep "My Cert, Inc." as one field and are dropped from the value. A missing
  // third field leaves the entitlement empty. Any build option empties the default FAddOptions.
  auto c = Parse({"-c=app,'My Cert, Inc.'", "p"});
  EXPECT_TRUE(c.config->FCodeSign);
  EXPECT_EQ(c.config->FCodeSignPath, "app");
  EXPECT_EQ(c.config->FCodeSignCertificate, "My Cert, Inc.");
  EXPECT_EQ(c.config->FCodeSignEntitlement, "");
  EXPECT_TRUE(c.config->FAddOptions.Empty());  // a build option clears the default

  // The fifth field picks FIpaKind: "x" gives 2, while "1" gives 1.
  auto ipa = Parse({"-i=a.app,out.ipa,'Cert',prof,x", "p"});
  EXPECT_TRUE(ipa.config->FIpa);
  EXPECT_EQ(ipa.config->FIpaKind, 2);
  EXPECT_EQ(Parse({"-i=a,b,c,d,1", "p"}).config->FIpaKind, 1);

  auto pkg = Parse({"-pb=a.app,/Applications,out.pkg,'Dev ID'", "p"});
  EXPECT_EQ(pkg.config->FPkgInstallPath, "/Applications");
  EXPECT_EQ(pkg.config->FPkgCertificate, "Dev ID");

  // Build-only runs such as -ap, -j and -z need no profile name and get kDummyProfileName.
  auto apk = Parse({"-ap='sdk',src,,res,,man.xml,base,out.apk,debug"});
  EXPECT_TRUE(apk.config->FApk);
  EXPECT_EQ(apk.config->GetProfileName(), kDummyProfileName);
  EXPECT_EQ(apk.config->FApkSDKPath, "sdk");
  EXPECT_TRUE(apk.config->FApkDebug);

  auto jar = Parse({"-j=sdk,app.apk,alias,ks,SHA1withRSA,SHA1,sp,kp,1"});
  EXPECT_TRUE(jar.config->FJarSignDecryptPass);
  EXPECT_EQ(jar.config->FJarSignKeyPass, "kp");

  // With no fourth field the zip alignment is 4. A numeric fourth field replaces it, so "16" gives
  // 16.
  auto zip = Parse({"-z=sdk,in.apk,out.apk"});
  EXPECT_EQ(zip.config->FZipAlignSize, 4);
  EXPECT_EQ(Parse({"-z=sdk,in.apk,out.apk,16"}).config->FZipAlignSize, 16);

  // A bad mode field warns but keeps the rest of -un: FUniversal is set and FUniversalKeepSource
  // stays off. Mode 1 turns it on.
  auto un = Parse({"-un=a,b,out,2", "p"});
  EXPECT_EQ(un.lines, Lines{"Warning: W0023 Invalid universal mode: 2, ignored"});
  EXPECT_TRUE(un.config->FUniversal);
  EXPECT_FALSE(un.config->FUniversalKeepSource);
  EXPECT_TRUE(Parse({"-un=a,b,out,1", "p"}).config->FUniversalKeepSource);

  // -up and -us share the package: the later option decides.
  auto uwp = Parse({"-up=makeappx,first.appx,map.txt", "-us=signtool,second.appx,cert.pfx,,SHA256"});
  EXPECT_EQ(uwp.config->FUWPUnsignedAppx, "second.appx");
  EXPECT_EQ(uwp.config->FUWPCertPassword, "");
  EXPECT_EQ(uwp.config->FUWPDigestAlg, "SHA256");

  // With only two fields, -sd still sets FStripDebug and leaves the output path empty.
  auto sd = Parse({"-sd=sdk,lib.so"});
  EXPECT_TRUE(sd.config->FStripDebug);
  EXPECT_EQ(sd.config->FStripDebugOutPath, "");
}

// Each malformed field list gives exactly its own warning, and FAddOptions is still emptied even
// though the option is rejected.
TEST(ParseCmdLine, WrongFieldListsWarnAndKeepEarlierOccurrence) {
  struct Case {
    std::string arg;
    std::string line;
  } cases[] = {
      {"-c=only", "Warning: W0007 Invalid codesign option: only, ignored"},
      {"-i=a,b", "Warning: W0008 Invalid ipa option: a,b, ignored"},
      {"-ii=a", "Warning: W00024 Invalid installipa option: a, ignored"},
      {"-pb=a,b,c", "Warning: W0010 Invalid productbuild option: a,b,c, ignored"},
      {"-z=sdk,in.apk,out.apk,abc", "Warning: W0018 Invalid zipalign option: sdk,in.apk,out.apk,abc, ignored"},
      {"-ap=", "Warning: W0019 Invalid aaptpackage option: , ignored"},
      {"-j=a,b", "Warning: W0020 Invalid jarsign option: a,b, ignored"},
      {"-sd=a", "Warning: W0021 Invalid stripdebug option: a, ignored"},
      {"-un=a,b", "Warning: W0022 Invalid universal option: a,b, ignored"},
      {"-up=a,b", "Warning: W0025 Invalid MakeAppx option: a,b, ignored"},
      {"-us=a,b,c,d", "Warning: W0026 Invalid SignTool option: a,b,c,d, ignored"},
  };
  for (const auto& c : cases) {
    auto p = Parse({c.arg, "p"});
    EXPECT_EQ(p.lines, Lines{c.line}) << c.arg;
    EXPECT_TRUE(p.config->FAddOptions.Empty()) << c.arg;  // the default mark is cleared anyway
  }
  // A rejected later -c leaves the earlier accepted path in place.
  auto kept = Parse({"-c=first,cert", "-c=bad", "p"});
  EXPECT_EQ(kept.config->FCodeSignPath, "first");
  // A rejected -z leaves FZipAlign off but still counts as a build-only run, so the dummy profile
  // applies.
  auto zip = Parse({"-z=sdk,in,out,abc"});
  EXPECT_FALSE(zip.config->FZipAlign);
  EXPECT_EQ(zip.config->GetProfileName(), kDummyProfileName);
}

// "-u=" alone runs under the dummy profile with a put list that exists but is empty. A real
// profile given afterwards takes precedence. -U, -C, -j and -us also allow the dummy profile; -g,
// -r, -R and -c do not, so those fail without a profile, including "-c=bad", which only warns.
TEST(ParseCmdLine, DummyProfileAndTheDefaultRule) {
  auto u = Parse({"-u="});
  EXPECT_EQ(u.outcome, ParseOutcome::kRun);
  EXPECT_EQ(u.config->GetProfileName(), kDummyProfileName);
  ASSERT_NE(u.config->FPutPath, nullptr);
  EXPECT_TRUE(u.config->FPutPath->empty());
  EXPECT_TRUE(u.config->FAddOptions.Empty());

  EXPECT_EQ(Parse({"-u=a.txt", "mac1"}).config->GetProfileName(), "mac1");
  for (const char* arg : {"-U=x", "-C=d,l", "-j=", "-us="}) EXPECT_EQ(Parse({arg}).config->GetProfileName(), kDummyProfileName) << arg;
  for (const char* arg : {"-g=x", "-r=x", "-R=x", "-c=", "-c=bad"})
    EXPECT_EQ(Parse({arg}).outcome, ParseOutcome::kExitFailure) << arg;

  // A cache kind or an entry list replaces the default; -g= with nothing suppresses it too.
  EXPECT_TRUE(Parse({"-g=", "p"}).config->FAddOptions.Empty());
  EXPECT_TRUE(Parse({"-u8", "p"}).config->FAddOptions.Empty());
  auto kinds = Parse({"-al/usr/lib/*.dylib", "-af=/S/L/F/Foundation,*", "p"}).config->FAddOptions;
  EXPECT_TRUE(kinds.Contains(LIBRARY_PATH));
  EXPECT_TRUE(kinds.Contains(FRAMEWORK));
  EXPECT_FALSE(kinds.Contains(OTHER_PATH));
}

// Semicolons split entries, and repeats merge: "a;b" plus "b;c,out" gives {a, b, "c,out"}, with
// the comma kept inside the entry. For -C, an empty directory is dropped, and for a repeated
// directory the first list stays, leaving dir with list.txt.
TEST(ParseCmdLine, EntryListsAndCleanPairs) {
  auto p = Parse({"-g=a;b", "--get=b;c,out", "-C=,list.txt", "-C=dir,list.txt", "-C=dir,other.txt", "mac1"});
  EXPECT_TRUE(p.lines.empty());
  TKeyedSet get = {{"a", ""}, {"b", ""}, {"c,out", ""}};
  EXPECT_EQ(*p.config->FGetPath, get);
  TKeyedSet clean = {{"dir", "list.txt"}};
  EXPECT_EQ(*p.config->FCleanRemoteDirPath, clean);
}

// ParsePutOption splits an entry at commas into source, destination, mode and name, and the name
// takes the rest, commas included. It returns true for each case here. A non-numeric mode or 4
// warns once and leaves flags at 0, and an empty mode also gives 0. The 99 preset shows that flags
// is written on every call.
TEST(ParsePutOption, SplitsSourceDestinationModeAndName) {
  Lines lines;
  TClientConfiguration c([&](const std::string& l) { lines.push_back(l); });
  struct Case {
    std::string entry, src, dest;
    int32_t flags;
    std::string destName;
    bool warns;
  } cases[] = {
      {"a.txt", "a.txt", "", 0, "", false},
      {"a.txt,out", "a.txt", "out", 0, "", false},
      {"a.txt,out,3,new name,final", "a.txt", "out", 3, "new name,final", false},
      {"a.txt,,x", "a.txt", "", 0, "", true},
      {"a.txt,out,4", "a.txt", "out", 0, "", true},
      {"a.txt,out,,name", "a.txt", "out", 0, "name", false},
      {"a.txt,out,5", "a.txt", "out", 5, "", false},
  };
  for (const auto& k : cases) {
    lines.clear();
    std::string src, dest, destName;
    int32_t flags = 99;
    EXPECT_TRUE(c.ParsePutOption(k.entry, src, dest, flags, destName));
    EXPECT_EQ(src, k.src) << k.entry;
    EXPECT_EQ(dest, k.dest) << k.entry;
    EXPECT_EQ(flags, k.flags) << k.entry;
    EXPECT_EQ(destName, k.destName) << k.entry;
    EXPECT_EQ(lines.size(), k.warns ? 1u : 0u) << k.entry;
  }
  lines.clear();
  std::string s, d, n;
  int32_t f;
  c.ParsePutOption("a.txt,,x", s, d, f, n);
  // The warning lists the accepted modes 0, 1, 2, 3 and 5, which is why 4 is rejected.
  EXPECT_EQ(lines, Lines{"Warning: W0006 Invalid file mode: x, ignored. Possible values are \"0\", \"1\", \"2\", "
                         "\"3\", \"5\""});

  // Remote put entries have no mode field: the third field onward is the name, and missing fields
  // come back empty. Reusing the same strings shows that each call overwrites all three.
  // ParseGetOption splits only at the first comma.
  std::string src, dest, destName;
  c.ParsePutRemoteOption("a,b,c,d", src, dest, destName);
  EXPECT_EQ(src + "|" + dest + "|" + destName, "a|b|c,d");
  c.ParsePutRemoteOption("a,b", src, dest, destName);
  EXPECT_EQ(src + "|" + dest + "|" + destName, "a|b|");
  c.ParsePutRemoteOption("a", src, dest, destName);
  EXPECT_EQ(src + "|" + dest + "|" + destName, "a||");
  c.ParseGetOption("x,y,z", src, dest);
  EXPECT_EQ(src + "|" + dest, "x|y,z");
  c.ParseGetOption("x", src, dest);
  EXPECT_EQ(src + "|" + dest, "x|");
}

// 5000 repeated flags still end in kRun, and 1 MiB values are stored whole.
TEST(ParseCmdLine, OddInputNeverBreaksTheParser) {
  Lines many(5000, "-v");
  many.push_back("p");
  EXPECT_EQ(Parse(many).outcome, ParseOutcome::kRun);

  std::string huge(1 << 20, 'x');
  auto big = Parse({"-h" + huge, "-c=" + huge + "," + huge, "-u=" + huge, "p"});
  EXPECT_EQ(big.outcome, ParseOutcome::kRun);
  EXPECT_EQ(big.config->GetHost().size(), huge.size());
  auto bigWarn = Parse({"-p" + huge, "p"});
  ASSERT_EQ(bigWarn.lines.size(), 1u);
  // The warning's length is exactly the template plus the quoted value, so nothing is cut.
  EXPECT_EQ(bigWarn.lines[0].size(), huge.size() + std::string("Warning: W0002 Invalid port: , ignored").size());

  // Invalid UTF-8, stray '=' and printf-style sequences must only be parsed without crashing;
  // their lines are not checked here.
  for (const Lines& args : std::vector<Lines>{{"="}, {"=", "p"}, {"-="}, {"\xff\xfe", "p"}, {"-h\xc3", "\xc3\x28"},
                                              {"-%s%n", "p"}, {"-m%s%s%s", "p"}}) {
    auto p = Parse(args);  // must simply not crash
    EXPECT_NE(p.config, nullptr);
  }
  // The %s sequences appear literally in the warning, so reported values are copied as text, not
  // used as a format.
  EXPECT_EQ(Parse({"-m%s%s%s", "p"}).lines, Lines{"Warning: W0001 Invalid platform: %s%s%s, ignored"});
}

}  // namespace
