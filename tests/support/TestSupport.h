// Helpers for tests that run the built programs: temporary folders, child
// processes with captured output, stand-in tools, and a tdserver on
// loopback. Test code only; everything goes through the platform layer, so
// the same helpers serve on Linux and on Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {
class ChildProcess;
}

namespace testsupport {

// Chooses expectations that differ between the systems at compile time.
constexpr bool kOnWindows = platform::kPathSeparator == '\\';
// What a program's file name ends with: ".exe" on Windows, nothing elsewhere.
constexpr const char* kExeSuffix = kOnWindows ? ".exe" : "";

// True once done() holds; false when it still does not after limitMs.
bool Eventually(const std::function<bool()>& done, int64_t limitMs = 10000);

// base and rel joined by the platform's separator; every "/" in rel becomes
// the platform's separator, so tests write relative paths one way.
std::string JoinPath(const std::string& base, const std::string& rel);
// Every "/" of path turned into the platform's separator.
std::string NativePath(const std::string& path);

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // A path below the directory; rel is written with "/".
  std::string Sub(const std::string& rel) const { return JoinPath(path_, rel); }

 private:
  std::string path_;
};

struct RunResult {
  int exitCode = -1;   // -1 when the program could not start or was ended at the time limit
  std::string out;     // standard output
  std::string err;     // standard error (the reason when it could not start)
};

struct RunOptions {
  std::map<std::string, std::string> env;  // set (or, with an empty value, unset) for the child
  std::string cwd;                          // working directory; empty = inherit
  std::string input;                        // written to standard input
  int timeoutMs = 120000;                   // the child is killed after this
};

// Runs program with args (no shell) and waits for it.
RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// A tdserver on 127.0.0.1, stopped by its process id when the object goes.
//
// When the environment variable TD_TEST_SERVER_PORT is set and neither
// extraArgs nor options are given, no server is started: the object stands
// for the one a test script started on that port, whose root folder
// TD_TEST_SERVER_ROOT names as this system sees it (under Wine, e.g.
// "Z:\tmp\root"). That is how the tests run on Windows, where tdserver is
// not built. Otherwise, where tdserver is built (Linux, macOS), a server is
// started with --port 0 plus extraArgs; where it is not, ok() is false.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& extraArgs = {}, const RunOptions& options = {});
  // Another program that prints "listening on HOST:PORT" once it accepts
  // connections (the link emulator), started with exactly args.
  ServerProcess(const std::string& program, const std::vector<std::string>& args);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // The started server's process id; 0 for one started by a script.
  int64_t pid() const;
  // The external server's root folder; empty for one started here.
  const std::string& externalRoot() const { return externalRoot_; }
  // What the server printed while starting, or why there is no server.
  const std::string& startupOutput() const { return startup_; }
  void Stop();

  // True when TD_TEST_SERVER_PORT names a server started by a script.
  static bool External();

 private:
  void StartListening(const std::string& program, const std::vector<std::string>& args, const RunOptions& options);

  std::unique_ptr<platform::ChildProcess> child_;
  intptr_t outPipe_ = -1;
  int port_ = 0;
  std::string externalRoot_;
  std::string startup_;
};

// A stand-in tool: a copy of the test tool program at path (add ".exe" on
// Windows where the name must be one a program can have), doing what the
// recipe says. Recipe lines, run in order (TEXT takes C escapes: \n \r \t
// \\ \xHH; $1, $2... in a line stand for the tool's arguments, $* for all
// of them joined by blanks):
//   args FILE            writes each argument on a line of its own
//   args-bracketed FILE  the same, each as "[argument]"
//   log-args FILE        appends all arguments joined by blanks and a line break
//   pid FILE             writes the tool's process id
//   pwd FILE             writes the working directory
//   env NAME FILE        writes the variable's value (nothing when unset)
//   stdin FILE           copies standard input to FILE
//   touch FILE           creates an empty file
//   out TEXT / err TEXT  writes TEXT to standard output / error
//   out-repeat N TEXT    writes TEXT N times (also err-repeat)
//   sleep MS             waits MS milliseconds
//   when PATTERN         the lines up to "end" run only when all arguments
//                        joined by blanks match PATTERN (* and ? wildcards)
//                        and no earlier "when" block ran (as a shell's case)
//   if-exists FILE       the lines up to "end" run only when FILE exists
//   if-missing FILE      ... only when it does not
//   exit N               ends with exit code N
// Without an exit line the tool ends with 0.
std::string StandInTool(const std::string& path, const std::vector<std::string>& recipe);

// A stand-in tool under another name in dir, running until the object goes;
// the constructor returns once the system lists the process with that image
// (at most five seconds).
class RunningCopy {
 public:
  RunningCopy(const std::string& dir, const std::string& name);
  ~RunningCopy();
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<platform::ChildProcess> child_;
};

// text as a recipe's TEXT operand: line breaks, tabs, backslashes and bytes
// outside printable ASCII escaped.
std::string RecipeText(const std::string& text);

// Ends a process a stand-in recorded with a "pid" line.
void KillRecorded(const std::string& pidFile);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Splits output into lines (line breaks, LF or CRLF, removed).
std::vector<std::string> Lines(const std::string& out);

}  // namespace testsupport
