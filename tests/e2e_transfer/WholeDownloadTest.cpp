// A download is whole or absent: an interrupted client (SIGINT, SIGTERM) or
// a server that dies mid-file leaves the old copy untouched and no
// temporary file behind, the totals count only what arrived whole, and a
// later run fetches the file again. The transfer is held still without any
// timing: the server is stopped (SIGSTOP) once the temporary file exists.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "client/RAPartialFile.h"
#include "platform/FileSystem.h"
#include "tests/e2e_transfer/TransferTestSupport.h"

namespace transfertest {
namespace {

namespace fs = std::filesystem;
using testsupport::Lines;

constexpr int64_t kBigSize = int64_t{64} << 20;

// The client started in the background: its output collected, stopped by
// its process id.
class RunningClient {
 public:
  RunningClient(const std::vector<std::string>& args, const std::string& home) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> env{"HOME=" + home, "USERNAME=tester", "LC_ALL=C",
                                 "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")};
    std::vector<char*> argv{const_cast<char*>(TD_CLIENT_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {  // only calls that are safe after fork
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      if (chdir(home.c_str()) != 0) _exit(126);
      execve(TD_CLIENT_EXE, argv.data(), envp.data());
      _exit(127);
    }
    close(fds[1]);
    outFd_ = fds[0];
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = read(outFd_, buf, sizeof buf)) > 0) out_.append(buf, static_cast<size_t>(n));
    });
  }
  ~RunningClient() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (reader_.joinable()) reader_.join();
    if (outFd_ >= 0) close(outFd_);
  }
  pid_t pid() const { return pid_; }
  bool Running() {
    int status = 0;
    if (status_ >= 0) return false;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = status;
    return false;
  }
  // The wait status once the client ended.
  int Wait() {
    if (status_ < 0) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = status;
    }
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  const std::string& out() const { return out_; }

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int status_ = -1;
  std::string out_;
  std::thread reader_;
};

// The temporary download files in dir.
std::vector<std::string> Partials(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ra::kPartialSuffix) == 0) found.push_back(name);
  }
  return found;
}

class WholeDownloadTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    remote_ = data_.Sub("out/big.bin");
    MakeFile(remote_, "", 1600000000);
    fs::resize_file(remote_, kBigSize);  // sparse: no disk for the server's side
    std::string error;
    ASSERT_TRUE(platform::SetFileTime(remote_, int64_t{1600000000} * 1000, &error)) << error;
    dl_ = home_.Sub("dl");
    fs::create_directories(dl_);
    MakeProfile({});
  }

  std::vector<std::string> GetArgs(bool keep) const {
    std::vector<std::string> args{"-v", "-g=" + remote_ + "," + dl_};
    if (keep) args.insert(args.begin(), "-k");
    args.push_back("p");
    return args;
  }

  // Starts the download and stops the server once the temporary file
  // exists; false when the client ended first.
  bool StartAndHold(RunningClient& client) {
    for (;;) {
      if (!Partials(dl_).empty()) {
        kill(server_->pid(), SIGSTOP);
        return true;
      }
      if (!client.Running()) return false;
      std::this_thread::yield();
    }
  }

  void ResumeServer() { kill(server_->pid(), SIGCONT); }

  std::string remote_;
  std::string dl_;
};

// SIGINT and SIGTERM, with and without an old copy (and -k, which keeps an
// old copy but fetches a missing file): the old copy stays as it was, no
// temporary file stays, the totals count nothing, and the client ends as
// the signal ends a program.
TEST_F(WholeDownloadTest, InterruptedClientKeepsOldCopyAndLeavesNoTemporary) {
  struct Case {
    int signal;
    bool oldCopy;
    bool keep;
  } cases[] = {{SIGINT, false, false}, {SIGINT, true, false}, {SIGINT, false, true}, {SIGTERM, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.oldCopy ? " old copy" : "")
                                    << (c.keep ? " -k" : ""));
    const std::string local = dl_ + "/big.bin";
    fs::remove(local);
    if (c.oldCopy) MakeFile(local, "old copy", 1500000000);
    RunningClient client(GetArgs(c.keep), home_.path());
    ASSERT_GT(client.pid(), 0);
    ASSERT_TRUE(StartAndHold(client)) << client.out();
    kill(client.pid(), c.signal);
    const int status = client.Wait();
    ResumeServer();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status << "\n" << client.out();
    std::vector<std::string> lines = Lines(client.out());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Total file(s) copied: 0 file(s)  0 bytes") << client.out();
    EXPECT_EQ(Partials(dl_), std::vector<std::string>{});
    if (c.oldCopy) {
      EXPECT_EQ(testsupport::ReadFile(local), "old copy");
      EXPECT_EQ(MtimeSec(local), 1500000000);
    } else {
      EXPECT_FALSE(Exists(local));
    }

    testsupport::RunResult again = Client(GetArgs(c.keep));
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(Lines(again.out).back(), "Total file(s) copied: 1 file(s)  67,108,864 bytes") << again.out;
    EXPECT_EQ(fs::file_size(local), static_cast<uintmax_t>(kBigSize));
    EXPECT_EQ(MtimeSec(local), 1600000000);
    EXPECT_EQ(Partials(dl_), std::vector<std::string>{});
  }
}

// Files completed before the interrupt stay and are counted; the one in
// flight is neither kept nor counted.
TEST_F(WholeDownloadTest, InterruptCountsWhatWasCompleted) {
  const std::string small = data_.Sub("out/a.h");
  MakeFile(small, "abc", 1600000000);
  RunningClient client({"-g=" + small + "," + dl_, "-g=" + remote_ + "," + dl_, "p"}, home_.path());
  ASSERT_GT(client.pid(), 0);
  ASSERT_TRUE(StartAndHold(client)) << client.out();
  kill(client.pid(), SIGINT);
  const int status = client.Wait();
  ResumeServer();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(Lines(client.out()).back(), "Total file(s) copied: 1 file(s)  3 bytes") << client.out();
  EXPECT_EQ(FilesBelow(dl_), std::vector<std::string>{"a.h"});
}

// A server killed mid-file: the download fails with the connection's error,
// the totals do not count the file, and nothing is left under its name.
TEST_F(WholeDownloadTest, ServerKilledMidFileCountsNothing) {
  RunningClient client({"-v", "-e5", "-g=" + remote_ + "," + dl_, "p"}, home_.path());
  ASSERT_GT(client.pid(), 0);
  ASSERT_TRUE(StartAndHold(client)) << client.out();
  kill(server_->pid(), SIGKILL);
  server_->Stop();
  const int status = client.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(Lines(client.out()).back(), "Total file(s) copied: 0 file(s)  0 bytes") << client.out();
  EXPECT_FALSE(LinesStartingWith(client.out(), "Error: E0009 ").empty()) << client.out();  // closed or reset
  EXPECT_EQ(FilesBelow(dl_), std::vector<std::string>{});
}

}  // namespace
}  // namespace transfertest
