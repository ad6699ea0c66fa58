// tdclient run as a user runs it: argument lists with their exact output and
// exit code. No server is needed: every connection goes to a closed port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::RunResult;

const char* const kBanner = "Tandem Client  Version 10.1.1.33\n\n";

// A loopback port nobody listens on: bound and never listened on, and kept
// bound until the test program ends, so no other test's server can take it.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the system choose a free loopback port, and getsockname then reads back
  // which one it chose. On any failure the socket is closed and port 1 is returned instead.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    return 1;  // port 1 is closed on any test machine
  }
  // The port is stored in network byte order, so ntohs gives the number the client is handed. The
  // descriptor stays open on purpose: the port remains bound but never accepts.
  return ntohs(addr.sin_port);
}

class FrontendE2E : public ::testing::Test {
 protected:
  // Runs the client with a fixed environment. HOME and the working directory are the fixture's
  // temporary folder, the configuration-related variables are empty, and the C locale fixes how
  // non-ASCII text is printed.
  RunResult Client(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    // emplace never overwrites a key the caller already put in env, so a test can override any of
    // these defaults. ErrorEscapingTheMainFlowFailsTheRun sets QWSPROFILESDIR this way.
    env.emplace("HOME", home.path());
    env.emplace("XDG_CONFIG_HOME", "");
    env.emplace("XDG_DOCUMENTS_DIR", "");
    env.emplace("QWSAppDataBaseDir", "");
    env.emplace("QWSPROFILESDIR", "");
    env.emplace("LC_ALL", "C");
    env.emplace("LANG", "C");
    testsupport::RunOptions options;
    options.env = env;
    options.cwd = home.path();
    options.timeoutMs = 60000;
    return testsupport::Run(TD_CLIENT_EXE, args, options);
  }

  // Builds the whole expected output of a run whose connection attempt fails. The order is the
  // banner, then before (usually parser warnings), then the Connecting line, then the two E0003
  // lines. For port 5000, the last line ends with "use port 5000".
  std::string ConnectFailed(const std::string& host, int port, const std::string& before = "") {
    std::string p = std::to_string(port);
    return std::string(kBanner) + before + "Connecting to " + host + " on port " + p + "... \n" +
           "Error: E0003 Connection to '" + host + "' on port " + p + " failed\n" +
           "Error: E0003 Please make sure that 'Tandem Server' is running on the host machine and is configured to "
           "use port " + p + "\n";
  }

  // A fresh temporary folder for each test, used both as HOME and as the client's working
  // directory.
  testsupport::TempDir home;
};

// Every case stops during argument parsing, with exit code 1 and nothing written to stderr.
TEST_F(FrontendE2E, ParsingEndsTheRun) {
  // This suffix ends every E0001 line.
  const std::string invalid = "; use tdclient -? for Help\n";
  const std::string missing = std::string(kBanner) + "Error: E0002 Missing profile name; use tdclient -? for Help\n";
  // The rows show three rules. Parsing stops at the first invalid argument, even when -? comes
  // after it. A profile name followed by more arguments is itself reported as invalid. Warnings
  // printed before the error stay in the output. Lists such as -v -k, name?x or -g=x parse but
  // leave no profile name, which gives E0002.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  } cases[] = {
      {{}, missing, 1},
      {{"-v", "-k"}, missing, 1},
      {{"name?x"}, missing, 1},
      {{"-g=x"}, missing, 1},
      {{"-x", "mac1"}, std::string(kBanner) + "Error: E0001 Invalid option: -x" + invalid, 1},
      {{"--host", "buildhost", "mac1"}, std::string(kBanner) + "Error: E0001 Invalid option: --host" + invalid, 1},
      {{"mac1", "-l"}, std::string(kBanner) + "Error: E0001 Invalid option: mac1" + invalid, 1},
      {{"--local=1", "mac1"}, std::string(kBanner) + "Error: E0001 Invalid option: --local=1" + invalid, 1},
      {{"-x", "-?"}, std::string(kBanner) + "Error: E0001 Invalid option: -x" + invalid, 1},
      {{"-mBad", "-x", "p"},
       std::string(kBanner) + "Warning: W0001 Invalid platform: Bad, ignored\nError: E0001 Invalid option: -x" + invalid,
       1},
      // Not UTF-8 in the C locale: each character it lacks becomes "?".
      {{"-x\xc3\xb6", "p"}, std::string(kBanner) + "Error: E0001 Invalid option: -x?" + invalid, 1},
      {{"-x\xff\xfe", "p"}, std::string(kBanner) + "Error: E0001 Invalid option: -x??" + invalid, 1},
      {{"-u8", "-x\xc3\xb6", "p"}, std::string(kBanner) + "Error: E0001 Invalid option: -x?" + invalid, 1},
  };
  for (const auto& c : cases) {
    RunResult r = Client(c.args);
    // The first argument labels a failing row; an empty argument list is labelled (none).
    EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(r.exitCode, c.exitCode) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(r.err, "");
  }
}

// -? or --help prints the stored usage text and exits 0. It still does so when -x follows, so
// parsing ends at the help switch.
TEST_F(FrontendE2E, UsageScreen) {
  std::string usage = testsupport::ReadFile(std::string(TD_TESTDATA_DIR) + "/usage.txt");
  // An unreadable data file would read as empty; stop here rather than compare against nothing.
  ASSERT_FALSE(usage.empty());
  for (const auto& args : std::vector<std::vector<std::string>>{{"-?"}, {"--help"}, {"-v", "-?", "-x", "p"}}) {
    RunResult r = Client(args);
    EXPECT_EQ(r.out, usage) << args[0];
    EXPECT_EQ(r.exitCode, 0);
  }
  // A warning raised before -? goes between the banner and the rest of the usage text. The
  // expected text is therefore the usage file with its leading banner cut off.
  RunResult warned = Client({"-mBad", "-?"});
  EXPECT_EQ(warned.out, std::string(kBanner) + "Warning: W0001 Invalid platform: Bad, ignored\n" +
                            usage.substr(std::string(kBanner).size()));
  EXPECT_EQ(warned.exitCode, 0);
}

TEST_F(FrontendE2E, UnreachableHostGivesTheTwoConnectionLines) {
  // Each test takes its own closed port, so tests never share one.
  int port = ClosedPort();
  std::string p = std::to_string(port);
  RunResult r = Client({"-h127.0.0.1", "-p" + p, "mac1"});
  EXPECT_EQ(r.out, ConnectFailed("127.0.0.1", port));
  EXPECT_EQ(r.exitCode, 1);

  // -u8 and a build option: no default synchronisation, same failure.
  RunResult u8 = Client({"-u8", "--host=127.0.0.1", "--port=" + p, "mac1"});
  EXPECT_EQ(u8.out, ConnectFailed("127.0.0.1", port));
  EXPECT_EQ(u8.exitCode, 1);

  // With a time-out and -v the client retries, saying so once.
  RunResult retried = Client({"-t1", "-v", "-h127.0.0.1", "-p" + p, "mac1"});
  // The expected text is the plain failure with "Retry... " inserted right after the Connecting
  // line. The insert offset is the banner's length plus that line's length.
  EXPECT_EQ(retried.out, ConnectFailed("127.0.0.1", port, "").insert(std::string(kBanner).size() +
                                                                         ("Connecting to 127.0.0.1 on port " + p + "... \n").size(),
                                                                     "Retry... \n"));
  EXPECT_EQ(retried.exitCode, 1);
}

// One run carries a bad value for each option. The client must warn for every one in turn and
// still go on to connect.
TEST_F(FrontendE2E, EveryParserWarningInCommandLineOrder) {
  int port = ClosedPort();
  std::string p = std::to_string(port);
  // A 5000-character macro value makes the -s path invalid. The warning quotes the argument as
  // written, before expansion.
  std::map<std::string, std::string> env = {{"TD_LONG", std::string(5000, 'x')}};
  // -p0 is rejected, and the later -p with the real port takes effect, so the run still reaches
  // the closed port.
  std::vector<std::string> args = {
      "-mosx32",          "-p0",          "-p" + p,     "-s=$(TD_LONG)/x", "-tsoon",        "-e=many",
      "-pf=/no/such/file", "-c=only",     "-i=a,b",     "-ii=a",           "-pb=a,b,c",     "-z=s,i,o,abc",
      "-ap=",             "-j=a",         "-sd=a",      "-un=a,b",         "-un=a,b,o,2",   "-up=a",
      "-us=a",            "-C=nocomma",   "-h127.0.0.1", "mac1"};
  // One warning per rejected option, in argument order.
  std::string warnings =
      "Warning: W0001 Invalid platform: osx32, ignored\n"
      "Warning: W0002 Invalid port: 0, ignored\n"
      "Warning: W0003 Invalid sysroot: $(TD_LONG)/x, ignored\n"
      "Warning: W0004 Invalid timeout: soon, ignored\n"
      "Warning: W0005 Invalid error count: many, ignored\n"
      "Warning: W0011 File does not exist: /no/such/file, ignored\n"
      "Warning: W0007 Invalid codesign option: only, ignored\n"
      "Warning: W0008 Invalid ipa option: a,b, ignored\n"
      "Warning: W00024 Invalid installipa option: a, ignored\n"
      "Warning: W0010 Invalid productbuild option: a,b,c, ignored\n"
      "Warning: W0018 Invalid zipalign option: s,i,o,abc, ignored\n"
      "Warning: W0019 Invalid aaptpackage option: , ignored\n"
      "Warning: W0020 Invalid jarsign option: a, ignored\n"
      "Warning: W0021 Invalid stripdebug option: a, ignored\n"
      "Warning: W0022 Invalid universal option: a,b, ignored\n"
      "Warning: W0023 Invalid universal mode: 2, ignored\n"
      "Warning: W0025 Invalid MakeAppx option: a, ignored\n"
      "Warning: W0026 Invalid SignTool option: a, ignored\n"
      // The -C list is looked at after the last argument.
      "Warning: W0016 Invalid clean option: nocomma, ignored\n";
  // env also carries TD_LONG alongside the defaults Client adds.
  RunResult r = Client(args, env);
  // -un=a,b,o,2 was accepted, so the run connects (and fails) as mac1.
  EXPECT_EQ(r.out, ConnectFailed("127.0.0.1", port, warnings));
  EXPECT_EQ(r.exitCode, 1);
}

// Without an = sign, the expected warning shows where the parser split the option from its value.
// -unotes.txt is read as -un with otes.txt, -sdir as -sd with ir, and -iiapp.ipa,device1 as -i
// with iapp.ipa,device1. Rows with an empty warning are accepted silently.
TEST_F(FrontendE2E, ThreeCharacterOptionRules) {
  int port = ClosedPort();
  std::string p = std::to_string(port);
  struct Case {
    std::string arg;
    std::string warning;
  } cases[] = {
      {"-aimages\\*.png", ""},
      {"-unotes.txt", "Warning: W0022 Invalid universal option: otes.txt, ignored\n"},
      {"-sdir", "Warning: W0021 Invalid stripdebug option: ir, ignored\n"},
      {"-iiapp.ipa,device1", "Warning: W0008 Invalid ipa option: iapp.ipa,device1, ignored\n"},
      {"-u8.txt", ""},
  };
  for (const auto& c : cases) {
    // Connection options come first and the profile name last, so only the option under test
    // differs between rows.
    RunResult r = Client({"-h127.0.0.1", "-p" + p, c.arg, "mac1"});
    EXPECT_EQ(r.out, ConnectFailed("127.0.0.1", port, c.warning)) << c.arg;
    EXPECT_EQ(r.exitCode, 1);
  }
}

// -u= with no profile name runs with the dummy profile. Its empty copy list still prints the copy
// heading and a zero total.
TEST_F(FrontendE2E, DummyProfileWithAnEmptyPutList) {
  RunResult r = Client({"-u="});
  EXPECT_EQ(r.out, std::string(kBanner) + "Copying file(s)...\nTotal file(s) copied: 0 file(s)  0 bytes\n");
  EXPECT_EQ(r.exitCode, 0);
  // The dummy profile never connects to a server, so no "Connecting" line.
  RunResult apk = Client({"-ap="});
  // A rejected option value is only a warning, so the exit code stays 0.
  EXPECT_EQ(apk.out, std::string(kBanner) + "Warning: W0019 Invalid aaptpackage option: , ignored\n");
  EXPECT_EQ(apk.exitCode, 0);
}

// The mode is the third field of the entry, after an empty second one. It is checked only when the
// copy phase reaches that entry, so its warning comes after "Copying file(s)...". Only this prefix
// is fixed; the zero total merely has to appear somewhere later.
TEST_F(FrontendE2E, BadModeWarningComesWhenTheEntryIsReached) {
  RunResult r = Client({"-u=missing.txt,,x"});
  std::string expected = std::string(kBanner) + "Copying file(s)...\n"
                         "Warning: W0006 Invalid file mode: x, ignored. Possible values are \"0\", \"1\", \"2\", \"3\", \"5\"\n";
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  EXPECT_NE(r.out.find("Total file(s) copied: 0 file(s)  0 bytes\n"), std::string::npos);
}

TEST_F(FrontendE2E, ErrorEscapingTheMainFlowFailsTheRun) {
  // The 5000-character QWSPROFILESDIR replaces Client's empty default. Expanding it raises an
  // error that escapes the main flow. That error is printed with its type name and ends the run
  // with exit code 1.
  RunResult r = Client({"-h127.0.0.1", "mac1"}, {{"QWSPROFILESDIR", std::string(5000, 'd')}});
  EXPECT_EQ(r.out, std::string(kBanner) + "EMacroError: Macro value too long: $(QWSPROFILESDIR)\n");
  EXPECT_EQ(r.exitCode, 1);
}

// Five thousand repeated -v flags still lead to the usual connection failure.
TEST_F(FrontendE2E, OddArgumentListsNeverCrash) {
  int port = ClosedPort();
  std::string p = std::to_string(port);
  std::vector<std::string> many(5000, "-v");
  many.insert(many.begin(), {"-h127.0.0.1", "-p" + p});
  many.push_back("mac1");
  RunResult r = Client(many);
  EXPECT_EQ(r.out, ConnectFailed("127.0.0.1", port));
  EXPECT_EQ(r.exitCode, 1);

  std::string huge(100000, 'y');  // below the system's limit for one argument
  // For each odd list, only a bounded outcome is required: exit code 0 or 1, and the banner first.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"", ""}, {"=", "-x"}, {"=", "="}, {"-=", "p"}, {"-p" + huge, "-x"}, {"-c=" + huge, "-x"}, {"-%s%n%s", "p"}}) {
    RunResult odd = Client(args);
    // substr keeps the failure label short when the argument is 100000 characters long.
    EXPECT_TRUE(odd.exitCode == 0 || odd.exitCode == 1) << args[0].substr(0, 20);
    EXPECT_EQ(odd.out.compare(0, std::string(kBanner).size(), kBanner), 0);
  }
  // printf-style specifiers inside an argument are echoed back as plain text.
  RunResult fmt = Client({"-%s%n%s", "p"});
  EXPECT_EQ(fmt.out, std::string(kBanner) + "Error: E0001 Invalid option: -%s%n%s; use tdclient -? for Help\n");
}

}  // namespace

namespace {

TEST_F(FrontendE2E, Utf8SwitchAppliesAfterParsing) {
  // Start of the warning for a bad third field in a -u entry; the mode follows as the client
  // printed it.
  const std::string mode = "Warning: W0006 Invalid file mode: ";
  // Without -u8 the C locale lacks the character; with it, the bytes pass intact.
  RunResult plain = Client({"-u=a.txt,,\xc3\xb6"});
  EXPECT_NE(plain.out.find(mode + "?, ignored"), std::string::npos) << plain.out;
  RunResult utf8 = Client({"-u8", "-u=a.txt,,\xc3\xb6"});
  EXPECT_NE(utf8.out.find(mode + "\xc3\xb6, ignored"), std::string::npos) << utf8.out;
  // Parser warnings come before the switch and stay in the default encoding.
  RunResult early = Client({"-u8", "-m\xc3\xb6", "-u="});
  EXPECT_NE(early.out.find("Invalid platform: ?, ignored"), std::string::npos) << early.out;
}

}  // namespace

namespace {

// The fixed order of the operations and the first failure stopping the run,
// against a tdserver on loopback.
class FrontendServerE2E : public FrontendE2E {
 protected:
  // Starts a server rooted in this test's own folder. A failed start stops the test and shows what
  // the server wrote.
  void SetUp() override {
    server = std::make_unique<testsupport::ServerProcess>(std::vector<std::string>{"--root", root.path()});
    ASSERT_TRUE(server->ok()) << server->startupOutput();
  }
  // Puts host, port and platform before the caller's arguments and the profile name last, where
  // the parser requires it.
  std::vector<std::string> Connected(std::vector<std::string> args) {
    args.insert(args.begin(), {"-h127.0.0.1", "-p" + std::to_string(server->port()), "-mLinux64"});
    args.push_back("mac1");
    return args;
  }
  // The expected start of every connected run's output.
  std::string Connecting() {
    return std::string(kBanner) + "Connecting to 127.0.0.1 on port " + std::to_string(server->port()) + "... \n";
  }

  // The server's root folder; tests read uploaded files back from it, for example root/out/a.txt
  // for destination out.
  testsupport::TempDir root;
  std::unique_ptr<testsupport::ServerProcess> server;
};

// The -c signing options fail against this server. Every line after the Connecting line is then an
// E02xx error, and the copy phase never starts.
TEST_F(FrontendServerE2E, SigningRunsFirstAndItsFailureSkipsTheUpload) {
  testsupport::WriteFile(home.Sub("a.txt"), "hello");
  RunResult r = Client(Connected({"-u=" + home.Sub("a.txt") + ",out", "-c=app,cert"}));
  ASSERT_EQ(r.out.compare(0, Connecting().size(), Connecting()), 0) << r.out;
  auto lines = testsupport::Lines(r.out.substr(Connecting().size()));
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_EQ(line.rfind("Error: E02", 0), 0u) << line;  // code 1 * 256 + cause
  EXPECT_EQ(r.out.find("Copying file(s)..."), std::string::npos);
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(FrontendServerE2E, FirstFailingEntryEndsItsListButNotTheTotal) {
  // ';' separates the entries of one -u list.
  RunResult r = Client(Connected({"-u=" + home.Sub("missing1") + ";" + home.Sub("missing2")}));
  auto lines = testsupport::Lines(r.out.substr(Connecting().size()));
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "Copying file(s)...");
  EXPECT_EQ(lines[1].rfind("Error: E", 0), 0u);
  // missing2 is never reported, because the list ends at missing1's failure.
  EXPECT_EQ(lines[1].find("missing2"), std::string::npos);
  // The total line is still printed after the failure.
  EXPECT_EQ(lines[2], "Total file(s) copied: 0 file(s)  0 bytes");
  EXPECT_EQ(r.exitCode, 1);
}

// With only a profile name, the run connects and exits 0 without printing any phase heading.
TEST_F(FrontendServerE2E, ProfileNameAloneConnectsAndSynchronisesNothingWithoutPaths) {
  RunResult r = Client(Connected({}));
  EXPECT_EQ(r.out, Connecting());
  EXPECT_EQ(r.exitCode, 0);
}

// -r with a path that does not exist deletes nothing, yet the run succeeds. The delete phase is
// printed before the copy phase.
TEST_F(FrontendE2E, FailedLocalRemovalChangesNothing) {
  RunResult r = Client({"-r=" + home.Sub("no/such/cached/file"), "-u="});
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Deleting file(s)...\nTotal file(s) deleted: 0 file(s)  0 dir(s)\n"
                       "Copying file(s)...\nTotal file(s) copied: 0 file(s)  0 bytes\n");
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace

namespace {

// 1234567 + 6 bytes = 1234573, printed with thousands separators as 1,234,573.
TEST_F(FrontendServerE2E, VerboseUploadCountsFilesAndGroupsTheBytes) {
  testsupport::WriteFile(home.Sub("big.bin"), std::string(1234567, 'b'));
  testsupport::WriteFile(home.Sub("a.txt"), "hello!");
  std::string put = "-u=" + home.Sub("big.bin") + ",out;" + home.Sub("a.txt") + ",out";
  RunResult first = Client(Connected({"-v", put}));
  // Verbose lines name only the file. a.txt comes before big.bin even though big.bin is listed
  // first.
  EXPECT_EQ(first.out, Connecting() +
                           "Copying file(s)...\nCopying... a.txt\nCopying... big.bin\n"
                           "Total file(s) copied: 2 file(s)  1,234,573 bytes\n");
  EXPECT_EQ(first.exitCode, 0);
  // Up to date now: nothing is copied or counted.
  RunResult second = Client(Connected({"-v", put}));
  EXPECT_EQ(second.out, Connecting() + "Copying file(s)...\nTotal file(s) copied: 0 file(s)  0 bytes\n");
  EXPECT_EQ(second.exitCode, 0);
}

}  // namespace

namespace {

TEST_F(FrontendServerE2E, CacheSynchronisationGoesOnAfterAFailedKindButFailsThePhase) {
  testsupport::TempDir sysroot;
  ASSERT_TRUE(platform::CreateDirs(root.path() + "/inc", nullptr));
  testsupport::WriteFile(root.path() + "/inc/a.h", "int a;\n");
  RunResult r = Client(Connected({"-v", "-ai=nothere/*.h", "-al=inc/*.h", "-s" + sysroot.path()}));
  EXPECT_EQ(r.out, Connecting() +
                       "Copying file(s)...\n"
                       "Error: E0005 Directory does not exist: nothere\n"
                       "Copying... a.h\n"
                       "Total file(s) copied: 1 file(s)  7 bytes\n");
  // The file lands under the -s folder at the same relative path it has on the server.
  EXPECT_EQ(testsupport::ReadFile(sysroot.path() + "/inc/a.h"), "int a;\n");
  // The last call succeeded, yet the phase had a failure: the run fails.
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace

namespace {

TEST_F(FrontendServerE2E, ErrorLimitAndKeep) {
  // -e3: two failed downloads are tolerated, the third ends the phase; the fourth is never tried.
  std::string dl = home.Sub("dl");
  // Four ';'-separated downloads of names the server root does not have, all into home/dl.
  RunResult limited = Client(Connected({"-v", "-e3", "-g=m1," + dl + ";m2," + dl + ";m3," + dl + ";m4," + dl}));
  EXPECT_EQ(limited.out, Connecting() +
                             "Copying file(s)...\n"
                             "Warning: W0014 Cannot copy file: m1 (File does not exist: m1)\n"
                             "Warning: W0014 Cannot copy file: m2 (File does not exist: m2)\n"
                             "Error: E0004 File does not exist: m3\n"
                             "Total file(s) copied: 0 file(s)  0 bytes\n");
  EXPECT_EQ(limited.exitCode, 1);

  // -k keeps a destination that differs from the source; the run still succeeds.
  testsupport::WriteFile(home.Sub("a.txt"), "hello");
  std::string put = "-u=" + home.Sub("a.txt") + ",out";
  // The first plain upload puts "hello" on the server.
  ASSERT_EQ(Client(Connected({put})).exitCode, 0);
  testsupport::WriteFile(home.Sub("a.txt"), "a longer text");
  RunResult kept = Client(Connected({"-v", "-k", put}));
  // With -k, the differing destination is left alone and not counted.
  EXPECT_EQ(kept.out, Connecting() + "Copying file(s)...\nTotal file(s) copied: 0 file(s)  0 bytes\n");
  EXPECT_EQ(kept.exitCode, 0);
  EXPECT_EQ(testsupport::ReadFile(root.path() + "/out/a.txt"), "hello");
  RunResult replaced = Client(Connected({put}));
  // Without -k, the newer 13-byte text replaces it.
  EXPECT_EQ(replaced.out, Connecting() + "Copying file(s)...\nTotal file(s) copied: 1 file(s)  13 bytes\n");
  EXPECT_EQ(testsupport::ReadFile(root.path() + "/out/a.txt"), "a longer text");
}

}  // namespace
