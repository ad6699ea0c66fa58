// The console implementations of the client's listeners: the -t retry
// decision, and the file listener that counts into the run counters, prints
// progress with -v, answers the overwrite question after -k and stops a
// transfer at the -e error limit; on a terminal it also feeds the live
// progress line.
#pragma once

#include <cstdint>

#include "client/RAClientBase.h"
#include "frontend/ConsoleOutput.h"

class TConnectionListenerAdapter : public IConnectionListener {
 public:
  // TimeOut in seconds; 0 or less never retries.
  TConnectionListenerAdapter(int32_t TimeOut, bool Verbose, TLineWriter Writer = ConsoleLineWriter());
  // The time-out clock starts now.
  void Start();
  // True while no more than FTimeOut seconds passed since Start; "Retry... "
  // is printed on the first question when verbose.
  bool Retry() override;
  bool Abort() override { return false; }

 private:
  int32_t FTimeOut;
  int64_t FStartTime;  // milliseconds; the earliest time until Start
  bool FVerbose;
  TLineWriter FWriter;
};

class TProgressLine;

class TFileListenerAdapter : public IFileListener {
 public:
  // Progress: the line to keep current, or nullptr. Without one, progress
  // reports of a file stop after the first, so transfers use large blocks.
  TFileListenerAdapter(int32_t ErrorCount, bool Verbose, bool Overwrite, TLineWriter Writer = ConsoleLineWriter(),
                       TProgressLine* Progress = ConsoleProgress());
  bool Overwrite(const std::string& Name, TDateTime OldDate, int64_t OldSize, TDateTime NewDate,
                 int64_t NewSize) override;
  void PreCopy(const std::string& Parent, const std::string& Dir, const std::string& Name, int64_t FileSize) override;
  int32_t BytesCopied(const std::string& Parent, const std::string& Dir, const std::string& Name, int64_t FileSize,
                      int64_t Copied, TStream* Stream) override;
  void NotCopied(const std::string& Parent, const std::string& Dir, const std::string& Name,
                 int64_t FileSize) override;
  bool ContinueOnError(const std::string& Name, const std::string& ErrorMessage) override;
  void Deleted(const std::string& Dir, const std::string& Name) override;
  void UpToDate(const std::string& Name) override;

 private:
  bool FVerbose;
  int32_t FErrorCount;
  bool FOverwrite;
  TLineWriter FWriter;
  TProgressLine* FProgress;
};
