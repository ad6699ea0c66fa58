/*
 * Owns both ends of one pipe and reads its read end through a buffer that is allocated on first
 * use. PartialRead drains the pipe into the capped collector, ReadAvailable hands the bytes back
 * without collecting them, and GetList decodes the collector into lines and then frees both the
 * collector and the buffer. A failed read marks the end, after which every read returns 0.
 */
#include "local/PipeUtil.h"

#include <stdexcept>

#include "local/ToolOutput.h"

TPipe::TPipe() {
  std::string error;
  // The error text from CreatePipe is not passed on; the exception always carries the fixed
  // message.
  if (!platform::CreatePipe(&fRead, &fWrite, &error)) throw std::runtime_error("Unable to create inheritable pipe");
}

TPipe::~TPipe() {
  platform::ClosePipe(fRead);
  platform::ClosePipe(fWrite);
}

void TPipe::CloseWriteEnd() {
  platform::ClosePipe(fWrite);
  fWrite = platform::kNoPipe;
}

int64_t TPipe::ReadOnce() {
  if (atEnd_) return 0;
  if (!Buffer) Buffer.reset(new char[kBufferSize]);
  int64_t n = platform::ReadPipe(fRead, Buffer.get(), kBufferSize);
  if (n < 0) {
    atEnd_ = true;
    return 0;
  }
  return n;
}

bool TPipe::PartialRead() {
  bool any = false;
  for (;;) {
    int64_t n = ReadOnce();
    if (n <= 0) break;
    any = true;
    // Once the collector holds kMaxCollected bytes, room is 0: the chunk is still read, so the
    // pipe drains, but none of it is kept.
    size_t room = Stream.size() < kMaxCollected ? kMaxCollected - Stream.size() : 0;
    Stream.append(Buffer.get(), std::min<size_t>(room, static_cast<size_t>(n)));
  }
  return any;
}

std::string TPipe::ReadAvailable() {
  std::string bytes;
  for (;;) {
    int64_t n = ReadOnce();
    if (n <= 0) break;
    bytes.append(Buffer.get(), static_cast<size_t>(n));
    // At most 8 × 32768 = 262144 bytes per call, even if more bytes are waiting.
    if (bytes.size() >= static_cast<size_t>(kBufferSize) * 8) break;  // give the caller a turn
  }
  return bytes;
}

std::vector<std::string> TPipe::GetList() {
  PartialRead();
  std::vector<std::string> lines = local::TextToLines(local::DecodeText(Stream));
  std::string().swap(Stream);
  Buffer.reset();
  return lines;
}
