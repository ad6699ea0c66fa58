// Child processes and anonymous pipes. A command line is one string: the
// quoted program path, a space and the parameters. Windows hands it to the
// system as it is; elsewhere it is split by the Windows rules
// (SplitCommandLine), so one string means the same arguments everywhere.
// No shell is ever involved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Splits a command line by the rules of the Windows C runtime: blanks and tabs
// separate arguments, double quotes group blanks, 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n backslashes and a
// literal quote, "" inside a quoted part is a literal quote. The first
// argument (the program) takes quotes only as grouping and no escapes.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// The inverse: the quoted program followed by each argument, quoted where
// needed, so that SplitCommandLine gives back exactly program and args.
std::string JoinCommandLine(const std::string& program, const std::vector<std::string>& args);
// One argument quoted (only where needed) so that SplitCommandLine gives it back unchanged.
std::string QuoteArgument(const std::string& arg);

using PipeHandle = intptr_t;
constexpr PipeHandle kNoPipe = -1;

// An anonymous pipe. The handles are not inherited by children except where
// StartProcess gives a write end as a child's output.
bool CreatePipe(PipeHandle* readEnd, PipeHandle* writeEnd, std::string* error);
// Reads what the pipe holds without blocking. Returns the byte count, 0 when
// nothing is there now, -1 at the end (every writer gone) or on failure.
int64_t ReadPipe(PipeHandle readEnd, void* buffer, int64_t count);
// Writes all count bytes, blocking while the pipe is full. Returns count, or
// -1 once no reader is left (never raises a signal) or on failure.
int64_t WritePipe(PipeHandle writeEnd, const void* buffer, int64_t count);
void ClosePipe(PipeHandle handle);

struct ProcessOptions {
  std::string workDir;              // empty: the caller's current directory
  PipeHandle stdIn = kNoPipe;       // read end given to the child, which reads it
                                    // blocking; kNoPipe: the null device
  PipeHandle stdOut = kNoPipe;      // write ends given to the child; kNoPipe:
  PipeHandle stdErr = kNoPipe;      // the null device
  // Variables changed for the child only, in order: each is set to its
  // value, or removed when the value is empty. The rest is inherited.
  std::vector<std::pair<std::string, std::string>> environment;
};

// A started child. Destroying the object does not stop the child; one that
// is still running is reaped in the background when it ends.
class ChildProcess {
 public:
  // Starts the command line. On failure returns null, fills error with the
  // system's text and errorCode with the system's number.
  static std::unique_ptr<ChildProcess> Start(const std::string& commandLine, const ProcessOptions& options,
                                             std::string* error, int* errorCode);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits up to timeoutMs for the child to end, returning early when one of
  // the wake pipes has bytes to read or reaches its end. True once it ended.
  bool Wait(int64_t timeoutMs, const std::vector<PipeHandle>& wake = {});
  bool HasEnded();
  // The exit code once ended (128 + signal number for a child killed by a
  // signal); 0 while it runs.
  int ExitCode() const { return exitCode_; }
  int64_t Id() const { return pid_; }
  // Ends the child forcibly.
  void Kill();

 private:
  ChildProcess() = default;
  int64_t pid_ = -1;
  intptr_t waitHandle_ = -1;  // pidfd on Linux where available
  bool ended_ = false;
  int exitCode_ = 0;
};

}  // namespace platform
