/*
 * Finds host tools on the PATH and runs them as child processes. Standard output and standard
 * error are each read through their own pipe, split into lines and passed to the caller.
 * RunHostTool creates both pipes, starts the child with the write ends, closes its own copies of
 * those ends, and then FollowRun alternates waiting, draining and, at intervals, asking whether to
 * cancel. Both pipes append to the same kept output, which RunRequiredTool turns into an error
 * message when the exit code is non-zero.
 */
#include "server/HostTools.h"

#include <memory>

#include "common/Text.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/ProgramSearch.h"

namespace srv {

std::string FindHostTool(const std::string& name) { return platform::FindProgram(name); }

namespace {

// The child is also waited on in 250 ms steps, so cancellation is checked at roughly this pace.
constexpr int64_t kQuestionIntervalMs = 250;  // how often a run asks whether to cancel

// One output pipe: reads what is there and hands out complete lines.
class TOutputPipe {
 public:
  TOutputPipe(TStreamKind kind, const TToolRunOptions& options, TToolResult* result)
      : FKind(kind), FOptions(options), FResult(result) {}
  ~TOutputPipe() {
    platform::ClosePipe(FRead);
    platform::ClosePipe(FWrite);
  }
  bool Create(std::string* error) { return platform::CreatePipe(&FRead, &FWrite, error); }
  platform::PipeHandle WriteEnd() const { return FWrite; }
  platform::PipeHandle ReadEnd() const { return FRead; }
  // Once the child has started, the parent must close its write end; otherwise the read end would
  // never report the end of output.
  void CloseWriteEnd() {
    platform::ClosePipe(FWrite);
    FWrite = platform::kNoPipe;
  }
  bool Open() const { return FOpen; }

  // Reads everything available now.
  void Drain() {
    char buffer[8192];
    while (FOpen) {
      // A return of 0 means nothing is available right now. A negative return means the pipe is
      // closed, so the last partial line is emitted.
      int64_t n = platform::ReadPipe(FRead, buffer, sizeof buffer);
      if (n == 0) return;
      if (n < 0) {
        FOpen = false;
        Flush();
        return;
      }
      Take(std::string(buffer, static_cast<size_t>(n)));
    }
  }

  // Hands out the last unterminated line.
  void Flush() {
    if (!FLine.empty()) Emit(FLine);
    FLine.clear();
  }

 private:
  void Take(const std::string& bytes) {
    // Raw bytes are kept before line splitting, so the kept output still includes carriage returns
    // and characters cut from long lines.
    Keep(bytes);
    for (char c : bytes) {
      if (c == '\n') {
        if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
        Emit(FLine);
        FLine.clear();
      } else if (FLine.size() < kMaxLine) {
        FLine += c;
      }
    }
  }
  void Emit(const std::string& line) {
    if (FOptions.OnLine) FOptions.OnLine(FKind, line);
  }
  void Keep(const std::string& bytes) {
    if (FOptions.KeepOutput == 0) return;
    std::string& kept = FResult->Output;
    kept += bytes;
    // Only the last KeepOutput bytes survive. Both pipes append to the same string, in the order
    // their data was read.
    if (kept.size() > FOptions.KeepOutput) kept.erase(0, kept.size() - FOptions.KeepOutput);
  }

  static constexpr size_t kMaxLine = 64 * 1024;  // longer lines are cut
  TStreamKind FKind;
  const TToolRunOptions& FOptions;
  TToolResult* FResult;
  platform::PipeHandle FRead = platform::kNoPipe;
  platform::PipeHandle FWrite = platform::kNoPipe;
  bool FOpen = true;
  std::string FLine;
};

// Reads the tool's output until it ends or the run is cancelled.
void FollowRun(platform::ChildProcess& child, TOutputPipe& out, TOutputPipe& err, const TToolRunOptions& options,
               TToolResult* result);

}  // namespace

bool RunHostTool(const std::string& commandLine, const TToolRunOptions& options, TToolResult* result,
                 std::string* error) {
  *result = TToolResult();
  TOutputPipe out(TStreamKind::Out, options, result);
  TOutputPipe err(TStreamKind::Err, options, result);
  if (!out.Create(error) || !err.Create(error)) return false;
  platform::ProcessOptions processOptions;
  processOptions.workDir = options.WorkDir;
  processOptions.stdOut = out.WriteEnd();
  processOptions.stdErr = err.WriteEnd();
  int errorCode = 0;
  std::unique_ptr<platform::ChildProcess> child =
      platform::ChildProcess::Start(commandLine, processOptions, error, &errorCode);
  // The write ends are closed whether or not the start succeeded.
  out.CloseWriteEnd();
  err.CloseWriteEnd();
  if (!child) return false;
  result->Pid = child->Id();

  try {
    FollowRun(*child, out, err, options, result);
  } catch (...) {
    // The listener went away (a lost connection): the tool must not outlive the call.
    child->Kill();
    child->Wait(5000);
    throw;
  }
  // -1 is used when the child has not ended, for example when a cancelled child did not exit
  // within the 5 seconds it was given.
  result->ExitCode = child->HasEnded() ? child->ExitCode() : -1;
  return true;
}

namespace {

void FollowRun(platform::ChildProcess& child, TOutputPipe& out, TOutputPipe& err, const TToolRunOptions& options,
               TToolResult* result) {
  bool ended = false;
  int64_t nextQuestion = platform::MonotonicMs() + kQuestionIntervalMs;
  while (!ended) {
    std::vector<platform::PipeHandle> wake;
    if (out.Open()) wake.push_back(out.ReadEnd());
    if (err.Open()) wake.push_back(err.ReadEnd());
    // The wait returns early when either open pipe has data, so output is passed on without
    // waiting the full 250 ms.
    ended = child.Wait(250, wake);
    out.Drain();
    err.Drain();
    // The cancel question is skipped when there is no Cancelled function or the interval has not
    // yet passed.
    if (ended || !options.Cancelled || platform::MonotonicMs() < nextQuestion) continue;
    nextQuestion = platform::MonotonicMs() + kQuestionIntervalMs;
    if (options.Cancelled()) {
      child.Kill();
      child.Wait(5000);
      result->Cancelled = true;
      break;
    }
  }
  // What the tool wrote before it ended; pipes a descendant keeps open are
  // not waited for.
  out.Drain();
  err.Drain();
  out.Flush();
  err.Flush();
}

}  // namespace

bool RunRequiredTool(const std::string& tool, const std::vector<std::string>& args, const std::string& workDir,
                     std::string* output, std::string* error, int32_t* code) {
  std::string path = FindHostTool(tool);
  if (path.empty()) {
    *code = kErrToolMissing;
    *error = text::Format("This build host has no %s tool", tool.c_str());
    return false;
  }
  TToolRunOptions options;
  options.WorkDir = workDir;
  TToolResult result;
  std::string startError;
  // A failed start is also reported as kErrToolMissing.
  if (!RunHostTool(platform::JoinCommandLine(path, args), options, &result, &startError)) {
    *code = kErrToolMissing;
    *error = text::Format("Cannot start %s: %s", tool.c_str(), startError.c_str());
    return false;
  }
  if (output) *output = result.Output;
  if (result.ExitCode != 0) {
    *code = kErrToolFailed;
    // The trimmed kept output, if any, follows the exit code on its own line.
    std::string detail = text::Trim(result.Output);
    *error = text::Format("Unable to execute '%s' (Error %d)", path.c_str(), result.ExitCode);
    if (!detail.empty()) *error += "\n" + detail;
    return false;
  }
  return true;
}

}  // namespace srv
