/*
 * Presents a file of an IVirtualFile as a stream over a handle. The constructor opens the file,
 * reading for a zero Mode and writing otherwise, with -1 as the handle when opening raises. Reads,
 * writes and seeks catch what the file raises and return 0, and the destructor flushes and closes,
 * ignoring any error.
 */
#include "client/RAVirtualFileStream.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace {
constexpr int64_t kMaxPiece = std::numeric_limits<int32_t>::max();
}

TVirtualFileStream::TVirtualFileStream(const std::string& FileName, int32_t Mode, IVirtualFileRef VFS)
    : FVFS(std::move(VFS)) {
  try {
    FHandle = FVFS->OpenFile(FileName, Mode != 0 ? 1 : 0, 0);
  } catch (const std::exception&) {
    FHandle = -1;
  }
}

TVirtualFileStream::~TVirtualFileStream() {
  try {
    FVFS->FlushFile(FHandle);
    FVFS->CloseFile(FHandle);
  } catch (...) {
  }
  FVFS.reset();
}

int64_t TVirtualFileStream::Read(void* Buffer, int64_t Count) {
  try {
    // Count is capped at the int32 maximum so the cast cannot wrap; a negative result is taken as
    // 0 bytes.
    int32_t n = FVFS->ReadFile(FHandle, Buffer, static_cast<int32_t>(std::min(Count, kMaxPiece)));
    return n < 0 ? 0 : n;
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t TVirtualFileStream::Write(const void* Buffer, int64_t Count) {
  try {
    int32_t n = FVFS->WriteFile(FHandle, Buffer, static_cast<int32_t>(std::min(Count, kMaxPiece)));
    return n < 0 ? 0 : n;
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t TVirtualFileStream::Seek(int64_t Offset, SeekOrigin Origin) {
  uint8_t origin = Origin == SeekOrigin::Begin ? 0 : Origin == SeekOrigin::Current ? 1 : 2;
  try {
    // Only the low 32 bits of Offset are sent: 0x100000010 seeks to 16; the origins map to 0, 1
    // and 2.
    return static_cast<int64_t>(FVFS->SeekFile(FHandle, static_cast<int32_t>(Offset & 0xFFFFFFFF), origin));
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t TVirtualFileStream::GetSize() {
  // The size is the end position; the old position is restored afterwards, and a failing seek
  // makes the size 0.
  int64_t here = Seek(0, SeekOrigin::Current);
  int64_t size = Seek(0, SeekOrigin::End);
  Seek(here, SeekOrigin::Begin);
  return size;
}
