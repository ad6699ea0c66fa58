// Pieces the message codecs share: block counts checked before reading,
// method heads, and the ends of arrays and objects.
#pragma once

#include <cstdint>
#include <string>

#include "transport/MessageReader.h"
#include "transport/MessageWriter.h"
#include "transport/RemoteError.h"

namespace wire_parts {

// count as a block size; raises "Invalid block size" when negative or over limit.
inline size_t CheckedBlockSize(int64_t count, size_t limit) {
  if (count < 0 || static_cast<uint64_t>(count) > limit) {
    throw RemoteError(remote_code::kProtocol, "Invalid block size " + std::to_string(count));
  }
  return static_cast<size_t>(count);
}

// Reads N, then N raw bytes, with the array's "[" already read.
inline std::string ReadBlock(MessageReader& r, size_t limit) {
  size_t size = CheckedBlockSize(r.ReadBlockCount(), limit);
  std::string bytes;
  bytes.reserve(size);
  r.ReadRaw(size, &bytes);
  return bytes;
}

// {"method":"name","params":[
inline void MethodStart(MessageWriter& w, const char* method) {
  w.Raw("{\"method\":\"");
  w.Raw(method);
  w.Raw("\",\"params\":[");
}

// "]}" and the flush that ends a message.
inline void Close(MessageWriter& w) {
  w.Raw("]}");
  w.Flush();
}

// Reads the rest of the array and of the object it is in.
inline void SkipArrayAndObject(MessageReader& r) {
  r.SkipToEnd();
  r.SkipToEnd();
}

}  // namespace wire_parts
