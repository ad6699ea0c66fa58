// Helpers for tests that run the built programs: temporary folders, child
// processes with captured output, and a tdserver on loopback. Test code only.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Sub(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

struct RunResult {
  int exitCode = -1;   // -1 when the program did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
};

struct RunOptions {
  std::map<std::string, std::string> env;  // set (or, with an empty value, unset) for the child
  std::string cwd;                          // working directory; empty = inherit
  std::string input;                        // written to standard input
  int timeoutMs = 120000;                   // the child is killed after this
};

// Runs program with args (no shell) and waits for it.
RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// A tdserver started on 127.0.0.1 with --port 0; stopped (SIGTERM, then
// SIGKILL) by its process id when the object goes.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& extraArgs = {}, const RunOptions& options = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& startupOutput() const { return startup_; }
  void Stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int outFd_ = -1;
  std::string startup_;
};

// A copy of a real program (/bin/sleep) under another name in dir, running
// until the object goes; the constructor returns once exec has replaced the
// child's image (at most five seconds).
class RunningCopy {
 public:
  RunningCopy(const std::string& dir, const std::string& name);
  ~RunningCopy();
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  pid_t pid_ = -1;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Splits output into lines (line breaks removed).
std::vector<std::string> Lines(const std::string& out);

}  // namespace testsupport
