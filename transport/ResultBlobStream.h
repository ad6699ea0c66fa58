// A result stream (or long result text) whose bytes arrive partly in the row
// and the rest on the client's more_blob requests, fetched as it is read. It
// is bound to the execution that produced it: once its command is executed
// again or closed, fetching fails with "Command closed or executed again".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/Stream.h"

struct CommandLink;  // the command and its execution count, shared with its streams

class ResultBlobStream : public TStream {
 public:
  ResultBlobStream(std::shared_ptr<CommandLink> link, std::string held, bool more, int32_t ordinal, int64_t blobId);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

 private:
  void FetchPiece();

  std::shared_ptr<CommandLink> link_;
  uint64_t execution_;
  std::string held_;
  size_t heldPos_ = 0;
  bool more_;
  int32_t ordinal_;
  int64_t blobId_;
  int64_t position_ = 0;
};
