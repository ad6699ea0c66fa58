/*
 * Helpers for the end-to-end transfer tests: files written with fixed whole-second times, sorted
 * listings and output filtering for checks, an SDK-like tree with precomputed fetch counts,
 * in-process server and client setup, and the fixture that starts tdserver and runs tdclient.
 * TransferTest::SetUp must run before Client, MakeProfile or Connecting, since they use server_,
 * and serverExtra_ and sendAhead_ must be set before SetUp and Client read them.
 */
#include "tests/e2e_transfer/TransferTestSupport.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "server/ConnectionMethods.h"
#include "server/FileMethodsRegistration.h"
#include "server/SessionState.h"

namespace fs = std::filesystem;

namespace transfertest {

void MakeFile(const std::string& path, const std::string& content, int64_t mtimeSec) {
  // Creating the parent folders first lets callers name paths under folders that do not exist yet.
  fs::create_directories(fs::path(path).parent_path());
  testsupport::WriteFile(path, content);
  // Access and modification times both get mtimeSec, so a check of either time sees the same whole
  // second.
  struct utimbuf times{static_cast<time_t>(mtimeSec), static_cast<time_t>(mtimeSec)};
  utime(path.c_str(), &times);
}

int64_t MtimeSec(const std::string& path) {
  struct stat st{};
  // stat follows links, so a link reports its target's time, and a missing path gives -1.
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

bool Exists(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  // A missing folder yields an empty list, because recursive_directory_iterator would throw on it.
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && !e.is_symlink()) files.push_back(fs::relative(e.path(), dir).string());
  // Sorting makes the result independent of directory order, so it can be compared with a literal
  // vector.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> LinesStartingWith(const std::string& out, const std::string& prefix) {
  std::vector<std::string> result;
  for (const std::string& line : testsupport::Lines(out))
    if (line.rfind(prefix, 0) == 0) result.push_back(line);
  return result;
}

namespace {
constexpr int64_t kTime = 1700000000;  // 2023-11-14, whole seconds
}

void InstallFileMethods(MethodTable& table, const std::string& scratch) {
  auto settings = std::make_shared<srv::TServerSettings>();
  settings->ScratchDir = scratch;
  settings->Platforms = {"Linux64"};
  srv::InstallSessionState(table, settings);
  srv::RegisterConnectionMethods(table);
  srv::RegisterFileMethods(table);
}

std::unique_ptr<TRAClient> LoopbackClient(const std::string& name, int port, const std::string& sysroot,
                                          IVirtualFileRef vfs) {
  // The client is configured but not connected. Connecting is left to the caller.
  auto client = std::make_unique<TRAClient>(name, std::move(vfs));
  client->SetHostName("127.0.0.1");
  client->SetPort(port);
  client->SetPlatform("Linux64");
  client->SetSysRoot(sysroot);
  return client;
}

SdkTree MakeSdkTree(const std::string& root) {
  SdkTree t;
  t.sdk = root + "/SDKs/A.sdk";
  auto add = [&](const std::string& rel, const std::string& content, bool fetched = true) {
    // Each file's time is kTime plus its size. For example, the 4096-byte Foo gets 1700004096, so
    // different sizes give different times.
    MakeFile(t.sdk + "/" + rel, content, kTime + static_cast<int64_t>(content.size()));
    // Files added with fetched false are written to disk but are left out of files and bytes.
    if (fetched) {
      ++t.files;
      t.bytes += static_cast<int64_t>(content.size());
    }
  };
  // 300 headers in nested folders.
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 10; ++c)
        add("usr/include/d" + std::to_string(a) + "/s" + std::to_string(b) + "/h" + std::to_string(c) + ".h",
            "#define H" + std::to_string(a * 100 + b * 10 + c) + " " + std::string(static_cast<size_t>(c * 7), 'x') + "\n");
  // This header comes from the loop above, with a=3, b=1 and c=4.
  t.aHeader = t.sdk + "/usr/include/d3/s1/h4.h";
  add("usr/lib/libz.tbd", "--- !tapi-tbd\ninstall-name: /usr/lib/libz.1.dylib\n");
  add("usr/lib/libc.a", std::string(5000, 'a'));
  add("usr/lib/libfoo.dylib", std::string(3000, 'd'));
  // Framework whose main file is a link into Versions/A, with a nested framework.
  const std::string fw = "System/Library/Frameworks/Foo.framework";
  add(fw + "/Versions/A/Foo", std::string(4096, 'F'));
  add(fw + "/Versions/A/Headers/Foo.h", "#import <Foo/Bar.h>\n");
  add(fw + "/Versions/A/Headers/Bar.h", "int bar(void);\n");
  // The links are created after their targets and are not counted, because they do not go through
  // add.
  fs::create_directory_symlink("A", t.sdk + "/" + fw + "/Versions/Current");
  fs::create_symlink("Versions/Current/Foo", t.sdk + "/" + fw + "/Foo");
  fs::create_directory_symlink("Versions/Current/Headers", t.sdk + "/" + fw + "/Headers");
  add(fw + "/Frameworks/Inner.framework/Inner", std::string(100, 'I'));
  add(fw + "/Frameworks/Inner.framework/Headers/Inner.h", "void inner(void);\n");
  add(fw + "/Resources/Info.plist", "<plist/>", false);  // not part of the standard set
  // A framework whose main file is a stub.
  add("System/Library/Frameworks/Stub.framework/Stub.tbd", "--- !tapi-tbd\ninstall-name: Stub\n");
  add("System/Library/Frameworks/Stub.framework/Other.tbd", "--- !tapi-tbd\ninstall-name: Other\n");
  add("System/Library/Frameworks/Stub.framework/Headers/Stub.h", "void stub(void);\n");
  return t;
}

// The order must match the names in FilterSetName, which are looked up by parameter index.
const char* const kFilterSets[5] = {"", "zlib", "zlib:CompressMoreThan=0", "pc1:Key=s3cret", "zlib,pc1:Key=s3cret"};

std::string FilterSetName(const ::testing::TestParamInfo<const char*>& info) {
  static const char* const names[] = {"NoFilters", "ZLib", "ZLibAlways", "PC1", "ZLibThenPC1"};
  // info.index is valid only for parameters taken from kFilterSets in order, that is indices 0 to
  // 4.
  return names[info.index];
}

void TransferTest::SetUp() {
  std::vector<std::string> args{"--root", root_.path(), "--platform", "Linux64"};
  // serverExtra_ is appended here, so it has an effect only when set before SetUp.
  args.insert(args.end(), serverExtra_.begin(), serverExtra_.end());
  server_ = std::make_unique<testsupport::ServerProcess>(args);
  ASSERT_TRUE(server_->ok()) << server_->startupOutput();
}

testsupport::RunResult TransferTest::Client(const std::vector<std::string>& args) {
  testsupport::RunOptions options;
  // HOME points at the per-test folder so the profile lands there. The config variables are
  // emptied and LC_ALL is set to C, so the output lines stay fixed. sendAhead_ goes to every run.
  options.env = {{"HOME", home_.path()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", ""},
                 {"QWSAppDataBaseDir", ""}, {"QWSPROFILESDIR", ""}, {"QWS", ""}, {"USERNAME", "tester"},
                 {"LC_ALL", "C"}, {"LANG", ""}, {"TDCLIENT_SEND_AHEAD", sendAhead_}};
  options.cwd = home_.path();
  return testsupport::Run(TD_CLIENT_EXE, args, options);
}

void TransferTest::MakeProfile(const std::vector<std::string>& extra) {
  std::vector<std::string> args{"-l", "-h127.0.0.1", "-p" + std::to_string(server_->port()), "-mLinux64",
                                "-pwsecret", "-s" + sysroot()};
  args.insert(args.end(), extra.begin(), extra.end());
  // The profile name goes last, after any extra options.
  args.push_back("p");
  testsupport::RunResult r = Client(args);
  ASSERT_EQ(r.exitCode, 0) << r.out;
}

std::string TransferTest::Connecting() const {
  return "Connecting to 127.0.0.1 on port " + std::to_string(server_->port()) + "... ";
}

std::vector<std::string> TransferTest::Expected(const std::vector<std::string>& rest) const {
  std::vector<std::string> lines{"Tandem Client  Version 10.1.1.33", "", Connecting()};
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

}  // namespace transfertest
