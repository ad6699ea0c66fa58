// Running the build host's own tools (codesign, lipo, xcrun, ...) for the
// server's build, device and run methods: finding a tool on the PATH, making
// a command line that the platform splits back into the same arguments, and
// running it with its output read line by line. No shell is involved.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace srv {

// Error codes the build and device methods leave for GetLastError.
enum : int32_t {
  kErrToolMissing = 7,  // the host has no such tool
  kErrToolFailed = 8,   // the tool ran and failed
  kErrBadArgument = 9,
};

// The tool's full path, or empty when the host lacks it.
std::string FindHostTool(const std::string& name);


// Output kinds given to TToolOutput.
enum class TStreamKind { Out, Err };

struct TToolRunOptions {
  std::string WorkDir;  // empty: the server's current directory
  // Each complete line (without its line break) as it arrives.
  std::function<void(TStreamKind, const std::string&)> OnLine;
  // Asked about every 250 ms; true kills the tool and ends the run.
  std::function<bool()> Cancelled;
  // Bytes of output kept for the result (the last ones); 0 keeps none.
  size_t KeepOutput = 16 * 1024;
};

struct TToolResult {
  int ExitCode = -1;
  bool Cancelled = false;
  int64_t Pid = -1;
  std::string Output;  // the last KeepOutput bytes of standard output and error
};

// Runs commandLine to its end. False (error filled) only when it cannot be
// started; the exit code and cancellation are in result.
bool RunHostTool(const std::string& commandLine, const TToolRunOptions& options, TToolResult* result,
                 std::string* error);

// A run of a named tool that must succeed: finds it, runs it with args, and
// describes a missing tool, a failed start or a non-zero exit in error with
// the matching code. Output is the tool's kept output.
bool RunRequiredTool(const std::string& tool, const std::vector<std::string>& args, const std::string& workDir,
                     std::string* output, std::string* error, int32_t* code);

}  // namespace srv
