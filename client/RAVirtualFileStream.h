// A stream over a file of the client's virtual file provider (IVirtualFile).
// Failures of the provider read as 0 bytes; closing flushes and closes the
// handle, ignoring errors.
#pragma once

#include <cstdint>
#include <string>

#include "client/RAClientBase.h"
#include "common/Stream.h"

class TVirtualFileStream : public TStream {
 public:
  // Mode 0 opens for reading, any other value creates for writing.
  TVirtualFileStream(const std::string& FileName, int32_t Mode, IVirtualFileRef VFS);
  ~TVirtualFileStream() override;
  TVirtualFileStream(const TVirtualFileStream&) = delete;
  TVirtualFileStream& operator=(const TVirtualFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, SeekOrigin Origin) override;
  int64_t GetSize() override;
  bool IsOpen() const { return FHandle != -1; }

 private:
  int32_t FHandle = -1;
  IVirtualFileRef FVFS;
};

// BeginBatch on creation and EndBatch on destruction of the provider, when
// there is one; EndBatch runs also when the transfer raised.
class TVirtualBatch {
 public:
  explicit TVirtualBatch(IVirtualFile* VFS) : FVFS(VFS) {
    if (FVFS) FVFS->BeginBatch();
  }
  ~TVirtualBatch() {
    if (!FVFS) return;
    try {
      FVFS->EndBatch();
    } catch (...) {
    }
  }
  TVirtualBatch(const TVirtualBatch&) = delete;
  TVirtualBatch& operator=(const TVirtualBatch&) = delete;

 private:
  IVirtualFile* FVFS;
};
