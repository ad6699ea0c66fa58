// Byte streams passed between the client core, the method proxies and the
// transport. A stream is read or written in pieces; nobody holds a whole
// transfer in memory unless the stream is a TMemoryStream by choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class SeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns the number read, 0 at the end.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes; returns the number written (less only on failure).
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position. Streams that cannot seek return -1.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  // Total size, or -1 when unknown.
  virtual int64_t GetSize();
  int64_t GetPosition() { return Seek(0, SeekOrigin::Current); }

  // Reads exactly count bytes unless the stream ends first.
  int64_t ReadFully(void* buffer, int64_t count);
  // Copies everything from source until its end; returns the bytes copied,
  // or -1 when a write came up short.
  int64_t CopyFrom(TStream& source, int64_t bufferSize = 1 << 16);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string data) : data_(std::move(data)) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
  const std::string& Data() const { return data_; }
  std::string& Data() { return data_; }

 private:
  std::string data_;
  size_t pos_ = 0;
};
