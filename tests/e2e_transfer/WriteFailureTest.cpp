// A download whose local file cannot be written, for real: tdclient runs
// under a file size limit (RLIMIT_FSIZE, set in its child before exec, with
// SIGXFSZ ignored), so its writes fail as on a full disk. The file fails
// with number 9 and the system's reason ("Disk full" only where the drive
// reports no free space, which a size limit does not), the old copy under
// the real name stays as it was, and no temporary file is left behind.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "client/RAPartialFile.h"
#include "tests/e2e_transfer/TransferTestSupport.h"

namespace transfertest {
namespace {

namespace fs = std::filesystem;

constexpr rlim_t kLimit = 64 * 1024;
constexpr size_t kRemoteSize = 256 * 1024;

// Runs tdclient with args in home, its files limited to kLimit bytes; waits
// for it by its process id.
testsupport::RunResult RunLimited(const std::vector<std::string>& args, const std::string& home) {
  testsupport::RunResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::vector<std::string> env{"HOME=" + home, "USERNAME=tester", "LC_ALL=C",
                               "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")};
  std::vector<char*> argv{const_cast<char*>(TD_CLIENT_EXE)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {  // only calls that are safe after fork
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    const struct rlimit limit{kLimit, kLimit};
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the program
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || chdir(home.c_str()) != 0) _exit(126);
    execve(TD_CLIENT_EXE, argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return result;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> Partials(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& f : FilesBelow(dir))
    if (f.find(ra::kPartialSuffix) != std::string::npos) found.push_back(f);
  return found;
}

class WriteFailureTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    remote_ = data_.Sub("out/big.bin");
    MakeFile(remote_, std::string(kRemoteSize, 'b'), 1600000000);
    MakeProfile({});
  }
  std::string remote_;
};

TEST_F(WriteFailureTest, AWriteThatFailsFailsTheFileAndKeepsTheOldCopy) {
  struct Case {
    const char* what;
    std::string dest;   // -g's destination; "" for the sysroot
    std::string local;  // where the file lands
  } cases[] = {
      {"a named destination", home_.Sub("dl"), home_.Sub("dl/big.bin")},
      {"the sysroot", "", Cached(remote_)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeFile(c.local, "the old copy", 1500000000);
    const std::string get = "-g=" + remote_ + (c.dest.empty() ? "" : "," + c.dest);
    testsupport::RunResult r = RunLimited({get, "p"}, home_.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::vector<std::string> errors = LinesStartingWith(r.out, "Error: E0009 ");
    ASSERT_EQ(errors.size(), 1u) << r.out;
    EXPECT_NE(errors[0].find(std::strerror(EFBIG)), std::string::npos) << errors[0];
    EXPECT_EQ(testsupport::ReadFile(c.local), "the old copy");
    EXPECT_EQ(MtimeSec(c.local), 1500000000);
    EXPECT_EQ(Partials(home_.path()), std::vector<std::string>{});
    // Without the limit the same download goes through.
    testsupport::RunResult again = Client({get, "p"});
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(testsupport::ReadFile(c.local), std::string(kRemoteSize, 'b'));
  }
}

}  // namespace
}  // namespace transfertest
