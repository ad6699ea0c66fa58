// The callbacks and adapters of file transfers:
//  - TPutFileListenerCallBack: handed to PutFileEx / PutRemoteFileEx; the
//    server first sends the target's directory, then running byte totals.
//  - TRemoveFileListenerCallBack: handed to RemoveFileEx, RemoveFilesEx and
//    CleanDirEx; the server sends [question?, dir, name, isDirectory].
//  - TFileIterationAdapter: a filter taking every entry with a fixed mode.
//  - TFrameworkFileIterationAdapter: skips one name, else asks a wrapped filter.
// Answers to the server are JSON strings holding a decimal code.
#pragma once

#include <cstdint>
#include <string>

#include "client/RAClientBase.h"
#include "transport/RemoteCallback.h"

class TPutFileListenerCallBack : public RemoteCallback {
 public:
  explicit TPutFileListenerCallBack(IFileListenerRef Listener) : FListener(std::move(Listener)) {}
  // Raises std::invalid_argument for a progress value that is no decimal number.
  nlohmann::json Execute(const nlohmann::json& Args) override;

  std::string FParent;  // empty until the first invocation
  std::string FDir;
  std::string FName;
  int64_t FSize = 0;
  std::string FHostName;

 private:
  IFileListenerRef FListener;
};

class TRemoveFileListenerCallBack : public RemoteCallback {
 public:
  TRemoveFileListenerCallBack(IFileIterationRef Filter, IFileListenerRef Listener)
      : FListener(std::move(Listener)), FFIlter(std::move(Filter)) {}
  // Raises std::invalid_argument for an argument that is not the four-element array.
  nlohmann::json Execute(const nlohmann::json& Args) override;

 private:
  IFileListenerRef FListener;
  IFileIterationRef FFIlter;
};

class TFileIterationAdapter : public IFileIteration {
 public:
  explicit TFileIterationAdapter(int32_t Flags) : FFlags(Flags) {}
  int32_t Accept(const std::string&, const std::string&, bool, int32_t& Flags) override {
    Flags = FFlags;
    return acceptcode::kTake;
  }
  int32_t Flags() const { return FFlags; }

 private:
  int32_t FFlags;
};

class TFrameworkFileIterationAdapter : public IFileIteration {
 public:
  TFrameworkFileIterationAdapter(std::string Name, IFileIterationRef Iteration)
      : FName(std::move(Name)), FIteration(std::move(Iteration)) {}
  int32_t Accept(const std::string& Dir, const std::string& Name, bool IsDirectory, int32_t& Flags) override {
    if (Name == FName) return acceptcode::kSkip;
    return FIteration ? FIteration->Accept(Dir, Name, IsDirectory, Flags) : acceptcode::kTake;
  }

 private:
  std::string FName;
  IFileIterationRef FIteration;
};
