// The short forms of the transfer operations: each is its long form with an
// empty destination directory.
#include "client/RAClientBase.h"

// In the upload code, an empty destination makes the remote folder come from the source path and
// leaves the name bare.
bool TRAClient::PutFile(const str& Path, int32_t Flags, const str& DestName, const IFileListenerRef& Listener) {
  return PutFile(str(), Path, Flags, DestName, Listener);
}

// The filter and listener pass through unchanged; only the destination is defaulted.
bool TRAClient::PutFiles(const str& SrcDir, bool IncludeSubDir, const IFileIterationRef& Filter,
                         const IFileListenerRef& Listener) {
  return PutFiles(str(), SrcDir, IncludeSubDir, Filter, Listener);
}

bool TRAClient::PutRemoteFile(const str& Path, const str& DestName, const IFileListenerRef& Listener) {
  return PutRemoteFile(str(), Path, DestName, Listener);
}

// The destination is left empty; the long form normalizes whatever it receives.
bool TRAClient::GetFile(const str& Path, const IFileListenerRef& Listener) { return GetFile(str(), Path, Listener); }

// Mask, filter and subfolder choice reach the long form exactly as given.
bool TRAClient::GetFiles(const str& SrcDir, bool IncludeSubDir, const str& FileMask, const IFileIterationRef& Filter,
                         const IFileListenerRef& Listener) {
  return GetFiles(str(), SrcDir, IncludeSubDir, FileMask, Filter, Listener);
}
