// TPipe: one anonymous pipe whose write end becomes a child's output, and a
// collector for the bytes read from it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Process.h"

class TPipe {
 public:
  static constexpr int64_t kBufferSize = 32768;
  // The collector keeps at most this many bytes; more are read and dropped,
  // so a chatty child never blocks and never exhausts memory.
  static constexpr size_t kMaxCollected = 16 * 1024 * 1024;

  // Throws std::runtime_error("Unable to create inheritable pipe") on failure.
  TPipe();
  ~TPipe();
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

  platform::PipeHandle ReadHandle() const { return fRead; }
  platform::PipeHandle WriteHandle() const { return fWrite; }
  // The parent's copy of the write end, closed once the child holds it, so
  // the read end sees the end when the child is gone.
  void CloseWriteEnd();
  // True once every writer is gone (or reading failed).
  bool AtEnd() const { return atEnd_; }

  // Reads into the collector while the pipe holds bytes; stops at the first
  // failed read. True when any byte was read.
  bool PartialRead();
  // The bytes the pipe holds now, read without blocking and not collected.
  std::string ReadAvailable();
  // PartialRead, then the collected bytes as lines (byte-order mark honoured,
  // else the ANSI code page); the collector is emptied.
  std::vector<std::string> GetList();

 private:
  int64_t ReadOnce();
  std::unique_ptr<char[]> Buffer;
  std::string Stream;
  platform::PipeHandle fRead = platform::kNoPipe;
  platform::PipeHandle fWrite = platform::kNoPipe;
  bool atEnd_ = false;
};
