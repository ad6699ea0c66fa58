/*
 * Console listeners. The connection listener answers retry questions against a time-out clock. The
 * file listener keeps the shared run counters, which the total lines and the progress line read,
 * and forwards file events to the progress line when there is one.
 */
#include "frontend/ConsoleListeners.h"

#include <algorithm>
#include <limits>

#include "common/Text.h"
#include "frontend/ProgressLine.h"
#include "frontend/RunCounters.h"
#include "platform/Clock.h"

// FStartTime starts at the lowest int64 as a not-started mark, so Retry answers false until Start
// has run.
TConnectionListenerAdapter::TConnectionListenerAdapter(int32_t TimeOut, bool Verbose, TLineWriter Writer)
    : FTimeOut(TimeOut),
      FStartTime(std::numeric_limits<int64_t>::min()),
      FVerbose(Verbose),
      FWriter(std::move(Writer)) {}

void TConnectionListenerAdapter::Start() { FStartTime = platform::MonotonicMs(); }

bool TConnectionListenerAdapter::Retry() {
  if (FTimeOut <= 0) return false;
  bool answer = false;
  if (FStartTime != std::numeric_limits<int64_t>::min()) {
    // Whole milliseconds compared as seconds: 3.001 s is past a time-out of 3.
    int64_t elapsedMs = platform::MonotonicMs() - FStartTime;
    // With a time-out of 3, an elapsed 3000 ms still retries and 3001 ms does not.
    answer = elapsedMs <= int64_t{FTimeOut} * 1000;
  }
  if (FVerbose) {
    // Cleared on the first question, so "Retry... " prints at most once, and only if that first
    // answer was yes.
    FVerbose = false;
    if (answer) FWriter("Retry... ");
  }
  return answer;
}

TFileListenerAdapter::TFileListenerAdapter(int32_t ErrorCount, bool Verbose, bool Overwrite, TLineWriter Writer,
                                           TProgressLine* Progress)
    : FVerbose(Verbose),
      FErrorCount(ErrorCount),
      FOverwrite(Overwrite),
      FWriter(std::move(Writer)),
      FProgress(Progress) {}

bool TFileListenerAdapter::Overwrite(const std::string&, TDateTime, int64_t, TDateTime, int64_t) {
  // A declined overwrite counts as skipped.
  if (!FOverwrite) RunCounters().Skipped += 1;
  return FOverwrite;
}

void TFileListenerAdapter::PreCopy(const std::string&, const std::string&, const std::string& Name,
                                   int64_t FileSize) {
  RunCounters().CopiedFiles += 1;
  RunCounters().CopiedBytes += std::max<int64_t>(FileSize, 0);  // -1: size unknown
  if (FVerbose) FWriter("Copying... " + Name);
  if (FProgress) FProgress->FileStarted(Name, FileSize);
}

int32_t TFileListenerAdapter::BytesCopied(const std::string&, const std::string&, const std::string&, int64_t,
                                          int64_t Copied, TStream*) {
  // Only with a progress line does it answer kGoOn and keep taking reports.
  if (!FProgress) return copycode::kGoOnQuietly;
  FProgress->FileProgress(Copied);
  return copycode::kGoOn;
}

// Totals count only the files that arrived whole.
void TFileListenerAdapter::NotCopied(const std::string&, const std::string&, const std::string&, int64_t FileSize) {
  // Undoes PreCopy's counts; the same clamp to 0 keeps an unknown size from unbalancing the byte
  // total.
  RunCounters().CopiedFiles -= 1;
  RunCounters().CopiedBytes -= std::max<int64_t>(FileSize, 0);
}

bool TFileListenerAdapter::ContinueOnError(const std::string& Name, const std::string& ErrorMessage) {
  RunCounters().CopyErrors += 1;
  // The error is counted before the test, so with an error count of 3 the third error stops the
  // transfer; the warning prints only for errors that are let through.
  if (RunCounters().CopyErrors >= FErrorCount) return false;
  if (FVerbose) FWriter("Warning: W0014 Cannot copy file: " + Name + " (" + ErrorMessage + ")");
  return true;
}

void TFileListenerAdapter::Deleted(const std::string& Dir, const std::string& Name) {
  // An empty name means the deleted entry was the directory Dir.
  if (!Name.empty()) {
    RunCounters().DeletedFiles += 1;
    if (FVerbose) FWriter("Deleting... " + Name);
  } else {
    RunCounters().DeletedDirs += 1;
    if (FVerbose) FWriter("Deleting... " + Dir);
  }
  if (FProgress) FProgress->Deleted(Name.empty() ? Dir : Name);
}

void TFileListenerAdapter::UpToDate(const std::string& Name) {
  RunCounters().UpToDate += 1;
  if (FProgress) FProgress->FileUpToDate(Name);
}
