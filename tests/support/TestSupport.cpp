#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/Process.h"
#include "platform/ProcessList.h"

namespace testsupport {

// Polls done once per millisecond. The deadline is checked only after done has failed, so done
// always runs at least once, even with a limit of 0.
bool Eventually(const std::function<bool()>& done, int64_t limitMs) {
  for (int64_t until = platform::MonotonicMs() + limitMs; !done();) {
    if (platform::MonotonicMs() > until) return false;
    platform::SleepMs(1);
  }
  return true;
}
namespace {

// Bounds the wait for a server's port line and for a killed server to end.
constexpr int64_t kServerStartMs = 20000;
// Bounds the wait for a started copy to appear in the process list.
constexpr int64_t kCopyListedMs = 5000;

// A pipe whose ends close when the object goes.
struct Pipe {
  platform::PipeHandle read = platform::kNoPipe;
  platform::PipeHandle write = platform::kNoPipe;
  Pipe() {
    std::string error;
    if (!platform::CreatePipe(&read, &write, &error)) throw std::runtime_error("pipe: " + error);
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    platform::ClosePipe(read);
    read = platform::kNoPipe;
  }
  void CloseWrite() {
    platform::ClosePipe(write);
    write = platform::kNoPipe;
  }
  // Appends what the pipe holds now to to; false once it reached its end.
  bool Drain(std::string* to) {
    char buf[65536];
    for (;;) {
      // A negative count is taken as the end of the pipe, and zero as nothing available for now.
      int64_t n = platform::ReadPipe(read, buf, sizeof buf);
      if (n < 0) {
        CloseRead();
        return false;
      }
      if (n == 0) return true;
      to->append(buf, static_cast<size_t>(n));
    }
  }
};

// Copies only the working directory and the environment pairs; callers set the standard streams
// themselves.
platform::ProcessOptions ChildOptions(const RunOptions& options) {
  platform::ProcessOptions child;
  child.workDir = options.cwd;
  for (const auto& [name, value] : options.env) child.environment.emplace_back(name, value);
  return child;
}

std::unique_ptr<platform::ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                              const platform::ProcessOptions& options, std::string* error) {
  // The extra code output is discarded; failure shows as a null result, with the message in error.
  int code = 0;
  return platform::ChildProcess::Start(platform::JoinCommandLine(program, args), options, error, &code);
}

// The port of a "listening on HOST:PORT" line in text; 0 until it is whole.
int ListeningPort(const std::string& text) {
  size_t pos = text.find("listening on ");
  // Without the phrase, pos is npos and so is eol, which gives 0; a line with no newline yet also
  // gives 0, so a port that is still arriving is never read half-written.
  size_t eol = pos == std::string::npos ? pos : text.find('\n', pos);
  if (eol == std::string::npos) return 0;
  std::string line = text.substr(pos, eol - pos);
  // The part after the last colon is taken, so "listening on ::1:5123" gives 5123; text that is
  // not a number gives 0.
  return std::atoi(line.substr(line.rfind(':') + 1).c_str());
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '/', platform::kPathSeparator);
  return out;
}

std::string JoinPath(const std::string& base, const std::string& rel) {
  if (base.empty()) return NativePath(rel);
  // Adds no second separator: base "a/" and rel "b/c" give "a/" followed by the native form of
  // "b/c", and an empty base gives just rel.
  if (base.back() == platform::kPathSeparator || base.back() == '/') return base + NativePath(rel);
  return base + platform::kPathSeparator + NativePath(rel);
}

TempDir::TempDir() {
  std::string error;
  if (!platform::MakeTempDir("tdtest-", &path_, &error)) throw std::runtime_error(error);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable first so read-only fixtures can go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped because permissions follows links and would change their targets; every
    // error is collected in ec and ignored.
    if (!it->is_symlink()) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                         std::filesystem::perm_options::add, ec);
  }
  // The iterator does not visit the root itself, so the root gets its own permissions call.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  Pipe out, err, in;
  platform::ProcessOptions childOptions = ChildOptions(options);
  childOptions.stdOut = out.write;
  childOptions.stdErr = err.write;
  childOptions.stdIn = in.read;
  auto child = Start(program, args, childOptions, &result.err);
  // The parent closes its copies of the child's ends; otherwise the output pipes would never reach
  // their end, and the loop would run until the deadline.
  out.CloseWrite();
  err.CloseWrite();
  in.CloseRead();
  // If the start fails, the result comes back at once, with the start error in err.
  if (!child) return result;

  // The input goes in on a thread of its own so that a child that writes
  // before it reads cannot block us both.
  std::thread writer([&in, &options] {
    if (!options.input.empty()) platform::WritePipe(in.write, options.input.data(), options.input.size());
    in.CloseWrite();
  });
  const int64_t deadline = platform::MonotonicMs() + options.timeoutMs;
  bool timedOut = false;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) {
      // On timeout the child is killed and the loop stops without draining any more.
      child->Kill();
      timedOut = true;
      break;
    }
    // Once the child ended, a process it left behind may still hold the pipes.
    if (child->Wait(left, {out.read, err.read})) platform::SleepMs(1);
    // Each pipe is drained only until it reports its end, and the loop ends when both have.
    if (outOpen) outOpen = out.Drain(&result.out);
    if (errOpen) errOpen = err.Drain(&result.err);
  }
  // This bounded wait lets the child end after the pipes close or after a kill, so that HasEnded
  // and ExitCode can be read.
  child->Wait(options.timeoutMs);
  writer.join();
  // The exit code is -1 on timeout, or if the child has not ended by now.
  result.exitCode = timedOut || !child->HasEnded() ? -1 : child->ExitCode();
  return result;
}

// Any non-empty TD_TEST_SERVER_PORT makes the tests use that server.
bool ServerProcess::External() { return !platform::GetEnv("TD_TEST_SERVER_PORT").empty(); }

ServerProcess::ServerProcess(const std::vector<std::string>& extraArgs, const RunOptions& options) {
  const bool plain = extraArgs.empty() && options.env.empty() && options.cwd.empty();
  // The external server is used only when the caller asks for nothing special, because its
  // arguments, environment and directory cannot be changed.
  if (External() && plain) {
    port_ = std::atoi(platform::GetEnv("TD_TEST_SERVER_PORT").c_str());
    externalRoot_ = platform::GetEnv("TD_TEST_SERVER_ROOT");
    return;
  }
  const std::string server = TD_SERVER_EXE;
  if (server.empty()) {
    startup_ = External() ? "the server given by TD_TEST_SERVER_PORT cannot take arguments or options"
                          : "tdserver is not built here; set TD_TEST_SERVER_PORT and TD_TEST_SERVER_ROOT";
    // Leaves port_ unset, with the reason in startup_.
    return;
  }
  // Port 0 makes the server pick a free port and print it in its listening line.
  std::vector<std::string> args = {"--listen", "127.0.0.1", "--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  bool passwordGiven = false;  // else an explicitly empty one: tests run without a password file
  // rfind with position 0 tests for a prefix, so "--password=x" and "--passfile=f" both count.
  for (const std::string& a : extraArgs) passwordGiven |= a.rfind("--password", 0) == 0 || a.rfind("--passfile", 0) == 0;
  if (!passwordGiven) args.push_back("--password=");
  StartListening(server, args, options);
}

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& args) {
  StartListening(program, args, {});
}

void ServerProcess::StartListening(const std::string& program, const std::vector<std::string>& args,
                                   const RunOptions& options) {
  Pipe out;
  platform::ProcessOptions childOptions = ChildOptions(options);
  childOptions.stdOut = out.write;
  // Start errors and everything the server prints before its port go into startup_, so it
  // describes a failed start.
  child_ = Start(program, args, childOptions, &startup_);
  out.CloseWrite();
  if (!child_) return;
  const int64_t deadline = platform::MonotonicMs() + kServerStartMs;
  bool open = true;
  // Stops at the first whole listening line, at the end of the pipe, or after kServerStartMs.
  while (open && port_ == 0) {
    int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) break;
    if (child_->Wait(left, {out.read})) platform::SleepMs(1);
    open = out.Drain(&startup_);
    port_ = ListeningPort(startup_);
  }
  // The pipe stays open so that the server never writes into a closed one.
  outPipe_ = out.read;
  out.read = platform::kNoPipe;
}

ServerProcess::~ServerProcess() { Stop(); }

// Gives 0 when no child was started, as with an external server or a failed start.
int64_t ServerProcess::pid() const { return child_ ? child_->Id() : 0; }

void ServerProcess::Stop() {
  if (child_) {
    child_->Kill();
    child_->Wait(kServerStartMs);
    child_.reset();
  }
  platform::ClosePipe(outPipe_);
  outPipe_ = platform::kNoPipe;
  // Port 0 marks the server as gone for any later Port query.
  port_ = 0;
}

std::string StandInTool(const std::string& path, const std::vector<std::string>& recipe) {
  WriteFile(path, ReadFile(TD_STANDIN_EXE));
  std::string error;
  if (!platform::SetExecutable(path, true, &error)) throw std::runtime_error(error);
  std::string text;
  for (const auto& line : recipe) text += line + "\n";
  WriteFile(path + ".recipe", text);
  return path;
}

std::string RecipeText(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    // For example, "a\tb" followed by the byte 0x01 becomes "a\\tb\\x01"; byte 0xFF becomes
    // "\\xff", in lower case.
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7f) out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}

RunningCopy::RunningCopy(const std::string& dir, const std::string& name) : path_(JoinPath(dir, name)) {
  // The recipe keeps the copy running long enough for the test, until the destructor kills it.
  StandInTool(path_, {"sleep 60000"});
  std::string error;
  child_ = Start(path_, {}, {}, &error);
  if (!child_) throw std::runtime_error(error);
  const int64_t deadline = platform::MonotonicMs() + kCopyListedMs;
  // Returns as soon as the snapshot lists this pid with this path; after kCopyListedMs it returns
  // anyway, and snapshot errors are ignored.
  while (platform::MonotonicMs() < deadline) {
    std::vector<platform::ProcessEntry> processes;
    platform::SnapshotProcesses(&processes, &error);
    for (const auto& p : processes)
      if (p.pid == child_->Id() && p.imagePath == path_) return;
    platform::SleepMs(10);
  }
}

RunningCopy::~RunningCopy() {
  child_->Kill();
  child_->Wait(kCopyListedMs);
}

void KillRecorded(const std::string& pidFile) {
  // A missing file reads as empty text, and atoll gives 0 for text that is not a number, so
  // nothing is killed.
  const int64_t pid = std::atoll(ReadFile(pidFile).c_str());
  if (pid > 0) platform::KillProcess(pid, nullptr);
}

std::string ReadFile(const std::string& path) {
  // u8path reads the name as UTF-8; a file that cannot be opened gives an empty string.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::path p = std::filesystem::u8path(path);
  // Missing parent directories are created first, and any existing file is overwritten.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : out) {
    if (c == '\n') {
      // Removes one carriage return before each newline, so CRLF output splits the same way as LF
      // output.
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A final piece without a newline is kept only if it is non-empty: "a\r\n\nb" gives "a", "" and
  // "b", and "a\n" gives only "a".
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace testsupport
