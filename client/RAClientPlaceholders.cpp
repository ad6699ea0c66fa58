// Placeholder bodies of the operations whose real implementations live in
// their own files. Each fails with "Not available" (number 9) while connected
// and records nothing otherwise. Delete an operation's placeholder when its
// implementation lands.
#include <tuple>

#include "client/RAClientBase.h"

namespace {
// The one message shared by every placeholder.
constexpr const char* kNotAvailable = "Not available";
}  // namespace

// std::tie on the parameters marks them as used, so none raises an unused-parameter warning. The
// body only records the error.
bool TRAClient::PutFile(const str& DestDir, const str& Path, int32_t Flags, const str& DestName, const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, Path, Flags, DestName, Listener);
  // When disconnected, this returns false without touching FLastError or FLastErrNo.
  if (!FConnected) return false;
  // The number recorded is errcause::kRaised alone, with no operation code added.
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::PutRemoteFile(const str& DestDir, const str& Path, const str& DestName, const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, Path, DestName, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

// Same shape: connected callers get false and the "Not available" message.
bool TRAClient::GetFile(const str& DestDir, const str& Path, const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, Path, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::GetFiles(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const str& FileMask, const IFileIterationRef& Filter, const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, SrcDir, IncludeSubDir, FileMask, Filter, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

// The framework name is not checked here, so an empty name also gets "Not available".
bool TRAClient::GetFrameworkFiles(const str& SrcDir, const str& Name, bool AllFiles, const IFileIterationRef& Filter, const IFileListenerRef& Listener) {
  (void)std::tie(SrcDir, Name, AllFiles, Filter, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

// Same shape as the transfer placeholders.
bool TRAClient::RemoveRemoteFile(const str& Path, const IFileListenerRef& Listener) {
  (void)std::tie(Path, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::CleanRemoteDir(const str& Dir, const str& InclusionFile, const IFileListenerRef& Listener) {
  (void)std::tie(Dir, InclusionFile, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

// Unlike the others, there is no FConnected test: the error is recorded even when no session
// stands.
bool TRAClient::RemoveLocalFile(const str& Path, const IFileListenerRef& Listener) {
  (void)std::tie(Path, Listener);
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}


// Same shape as the rest: false, with the message recorded only while connected.
bool TRAClient::PutFiles(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const IFileIterationRef& Filter,
                         const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, SrcDir, IncludeSubDir, Filter, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}
