// RunTool: the one routine that runs every tool of the local methods client.
#include <cstdio>
#include <iostream>

#include "common/PathNames.h"
#include "common/Text.h"
#include "local/PipeUtil.h"
#include "local/RALocalProxy.h"
#include "local/RALocalUtils.h"
#include "local/ToolOutput.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace {

// One wait step; output is collected and the cancel callback asked once per step.
constexpr int64_t kWaitStepMs = 250;

// A tool's path splits at "/" and at the platform's separator.
constexpr char kToolPathSeparators[] = {'/', platform::kPathSeparator, '\0'};

// Restores the current directory it found, if it changed it.
class TCurrentDirScope {
 public:
  // The previous directory is read first. changed_ is set only when the change succeeded, so the
  // destructor restores only a real change, and an empty dir changes nothing.
  explicit TCurrentDirScope(const std::string& dir) : old_(platform::GetCurrentDir()) {
    std::string error;
    changed_ = !dir.empty() && platform::SetCurrentDir(dir, &error);
  }
  ~TCurrentDirScope() {
    std::string error;
    if (changed_) platform::SetCurrentDir(old_, &error);
  }

 private:
  std::string old_;
  bool changed_ = false;
};

}  // namespace

// One started tool with its output pipes.
class TToolRun {
 public:
  std::string commandLine;
  std::string shownCommandLine;  // commandLine as error texts show it
  std::unique_ptr<platform::ChildProcess> child;
  std::unique_ptr<TPipe> out;
  std::unique_ptr<TPipe> err;
  std::string outPending, errPending;

  // Pipes that have ended are left out, so Wait watches only handles that can still bring bytes.
  std::vector<platform::PipeHandle> OpenPipes() const {
    std::vector<platform::PipeHandle> handles;
    if (out && !out->AtEnd()) handles.push_back(out->ReadHandle());
    if (err && !err->AtEnd()) handles.push_back(err->ReadHandle());
    return handles;
  }
  // Waits one step, collecting whatever the pipes hold meanwhile.
  bool WaitStep(int64_t ms) {
    int64_t until = platform::MonotonicMs() + ms;
    for (;;) {
      // Wait can return early when a pipe has bytes. The loop reads them, so a full pipe does not
      // hold the child up, and then waits again for the rest of the step, never for a negative
      // time.
      bool ended = child->Wait(std::max<int64_t>(until - platform::MonotonicMs(), 0), OpenPipes());
      if (out) out->PartialRead();
      if (err) err->PartialRead();
      if (ended || platform::MonotonicMs() >= until) return ended;
    }
  }
};

bool TLocalMethodsClient::RunTool(const str& ToolPath, const str& Params, const str& WorkDir, bool WaitForExit,
                                  bool CollectOutput, int32_t TimeoutMs, const RemoteCallbackRef& Callback,
                                  const str& ShownParams) {
  try {
    if (!platform::FileExists(MakeExtendedPath(ToolPath))) {
      SetError(text::Format("Could not find program, '%s'", ToolPath.c_str()), errcause::kFileMissing);
      return false;
    }
    const std::string toolDir = DirectoryKeepingSeparator(ToolPath, kToolPathSeparators);
    // A WorkDir that does not exist falls back to the tool's own folder, e.g. "C:/sdk/tools/" for
    // "C:/sdk/tools/aapt".
    std::string workDir = toolDir;
    if (!WorkDir.empty()) {
      std::string dir = FullLocalDir(WorkDir);
      if (platform::DirExists(MakeExtendedPath(dir))) workDir = dir;
    }
    // Output this process has buffered is written out first, so it comes before anything the child
    // writes.
    std::fflush(stdout);
    std::fflush(stderr);
    std::cout.flush();
    // Held until RunTool returns or throws; the child's own working directory is options.workDir.
    TCurrentDirScope currentDir(toolDir);

    TToolRun run;
    run.commandLine = text::Format("\"%s\" %s", ToolPath.c_str(), Params.c_str());
    run.shownCommandLine = ShownParams.empty()
                               ? run.commandLine
                               : text::Format("\"%s\" %s", ToolPath.c_str(), ShownParams.c_str());
    platform::ProcessOptions options;
    options.workDir = workDir;
    // Pipes exist only when the run waits or collects. Otherwise no output is redirected and
    // RunTool returns right after the start.
    if (WaitForExit || CollectOutput) {
      run.err = std::make_unique<TPipe>();
      run.out = std::make_unique<TPipe>();
      options.stdErr = run.err->WriteHandle();
      options.stdOut = run.out->WriteHandle();
    }
    std::string message;
    int code = 0;
    run.child = platform::ChildProcess::Start(run.commandLine, options, &message, &code);
    // The parent's write ends are closed right after the start, whether it succeeded or not, so a
    // pipe reaches its end once the child's copies are gone.
    if (run.out) run.out->CloseWriteEnd();
    if (run.err) run.err->CloseWriteEnd();
    if (!run.child) {
      // Any "%1" in the system's message is filled in with the tool path.
      message = text::ReplaceAll(message, "%1", ToolPath);
      throw ENonAIRException(text::Format("Unable to create process: %s", message.c_str()));
    }
    if (!WaitForExit && !CollectOutput) return true;
    if (CollectOutput) return RunCollecting(run, WaitForExit, TimeoutMs, Callback);
    return RunWaiting(run, TimeoutMs, Callback);
  } catch (const ENonAIRException& e) {
    SetError(e.what(), errcause::kToolCannotStart);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}

bool TLocalMethodsClient::RunCollecting(TToolRun& run, bool WaitForExit, int32_t TimeoutMs,
                                        const RemoteCallbackRef& Callback) {
  FLastError.clear();
  FLastErrNo = 0;
  FCancelled = false;
  // The timeout counts only when there is no callback, and TimeoutMs 0 means no limit.
  const bool timeLimit = TimeoutMs != 0 && !Callback;
  const int64_t deadline = platform::MonotonicMs() + TimeoutMs;
  bool ended = false, timedOut = false;
  auto collect = [&](TPipe& pipe, std::string& pending, bool final) {
    std::string bytes = pipe.ReadAvailable();
    if (bytes.empty() && !final) return;
    std::string decoded = local::DecodeAnsiPiece(&pending, bytes.data(), bytes.size(), final);
    if (decoded.empty()) return;
    // Past kMaxCollected, further output is left out of FLastError, though its pipe is still
    // drained.
    if (FLastError.size() < TPipe::kMaxCollected) FLastError += decoded;
    FLastErrNo = errcause::kToolFailed;
  };
  for (;;) {
    ended = run.child->Wait(kWaitStepMs, run.OpenPipes());
    collect(*run.out, run.outPending, false);
    collect(*run.err, run.errPending, false);
    // Without WaitForExit the first output ends the loop. The child has not ended then, so its
    // exit code is taken as 0 and the run counts as a success.
    if (!FLastError.empty() && !WaitForExit) break;
    if (ended) break;
    if (timeLimit && platform::MonotonicMs() >= deadline) {
      timedOut = true;
      break;
    }
    if (QueryCancelled(Callback)) break;
  }
  if (ended) {
    // What the child wrote just before it ended.
    collect(*run.out, run.outPending, true);
    collect(*run.err, run.errPending, true);
  }
  if (FCancelled) return false;
  if (timedOut) {
    // Still running after its time: a failure, never a success.
    FLastError += FLastError.empty() ? "Connection device timeout" : "\r\nConnection device timeout";
    FLastErrNo = errcause::kToolFailed;
    return false;
  }
  int exitCode = ended ? run.child->ExitCode() : 0;
  if (exitCode == 0) return true;
  // Collected output, when there is any, is the error text itself. Otherwise the text names the
  // shown command line (passwords masked) and the exit code, e.g. "Unable to execute '"aapt" …'
  // (Error 1)".
  if (FLastError.empty())
    SetError(text::Format("Unable to execute '%s' (Error %d)", run.shownCommandLine.c_str(), exitCode),
             errcause::kToolFailed);
  FLastErrNo = errcause::kToolFailed;
  return false;
}

bool TLocalMethodsClient::RunWaiting(TToolRun& run, int32_t TimeoutMs, const RemoteCallbackRef& Callback) {
  FCancelled = false;
  // Three cases: with a callback, it is asked after every step; with a timeout and no callback,
  // the run fails once the deadline passes; with neither, the wait lasts until the child ends.
  if (Callback) {
    while (!run.WaitStep(kWaitStepMs))
      if (QueryCancelled(Callback)) return false;
  } else if (TimeoutMs != 0) {
    const int64_t deadline = platform::MonotonicMs() + TimeoutMs;
    while (!run.WaitStep(kWaitStepMs)) {
      if (platform::MonotonicMs() >= deadline) {
        SetError("Connection device timeout", errcause::kToolFailed);
        return false;
      }
    }
  } else {
    while (!run.WaitStep(kWaitStepMs)) {
    }
  }
  int exitCode = run.child->ExitCode();
  if (exitCode == 0) return true;
  // Standard error is preferred, and standard output is used when error held no lines. Each line
  // ends with "\r\n", e.g. exit 2 with error lines "x" and "y" gives "Unable to execute '…' (Error
  // 2)\r\nx\r\ny\r\n".
  std::vector<std::string> lines = run.err->GetList();
  if (lines.empty()) lines = run.out->GetList();
  std::string output;
  for (const auto& line : lines) output += line + "\r\n";
  std::string error = text::Format("Unable to execute '%s' (Error %d)", run.shownCommandLine.c_str(), exitCode);
  if (!output.empty()) error += "\r\n" + output;
  SetError(error, errcause::kToolFailed);
  return false;
}
