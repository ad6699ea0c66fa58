/*
 * Builds wire messages as text in a fixed buffer and passes that buffer to the channel. Raw is the
 * single entry point through which every other writer copies bytes, and it sends the buffer
 * whenever it fills mid-message. Flush sends only once the held threshold is reached, while
 * FlushHeld always sends. Piece lays a stream chunk out in place from the start of the buffer,
 * with a fixed-width count, so the bytes are read straight into the buffer. PieceSource supplies
 * those chunks and keeps one byte of look-ahead so it can tell whether a full chunk was also the
 * last one.
 */
#include "transport/MessageWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/Stream.h"
#include "common/Text.h"
#include "transport/WireMessages.h"

// Hands over the peeked byte first, then reads until max bytes are in or the stream ends. A null
// stream counts as ended at once.
size_t PieceSource::Read(char* buffer, size_t max) {
  size_t got = 0;
  if (max == 0) return 0;
  if (havePeek_) {
    buffer[got++] = peek_;
    havePeek_ = false;
  }
  while (got < max && !atEnd_) {
    int64_t n = stream_ ? stream_->Read(buffer + got, static_cast<int64_t>(max - got)) : 0;
    // A zero or negative read marks the end for good, so later calls never touch the stream again.
    if (n <= 0) atEnd_ = true;
    else got += static_cast<size_t>(n);
  }
  return got;
}

// Answers by actually reading one byte and keeping it as the peek. A later Read therefore returns
// that byte first and nothing is lost.
bool PieceSource::Exhausted() {
  if (havePeek_) return false;
  if (atEnd_) return true;
  int64_t n = stream_ ? stream_->Read(&peek_, 1) : 0;
  if (n <= 0) {
    atEnd_ = true;
    return true;
  }
  havePeek_ = true;
  return false;
}

std::string StringMessageWriter::Take() {
  writer.Flush();
  // A moved-from string is only valid but unspecified, so it is cleared to start the next
  // collection empty.
  std::string bytes = std::move(channel_.out);
  channel_.out.clear();
  return bytes;
}

MessageWriter::MessageWriter(Channel& channel, size_t bufferSize)
    : channel_(channel), buffer_(std::max<size_t>(bufferSize, 256)) {}

void MessageWriter::Raw(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // When the buffer is full, its contents leave before the copy goes on, so a value longer than
    // the buffer is sent in several channel writes.
    if (used_ == buffer_.size()) FlushHeld();
    size_t n = std::min(size, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, p, n);
    used_ += n;
    p += n;
    size -= n;
  }
}

void MessageWriter::Flush() {
  // With hold_ at 0, which is its initial value, every Flush sends whatever is buffered.
  if (used_ >= hold_) FlushHeld();
}

void MessageWriter::FlushHeld() {
  if (used_ == 0) return;
  size_t n = used_;
  used_ = 0;  // a failed write leaves nothing half-sent behind for the next message
  channel_.Write(buffer_.data(), n);
}

void MessageWriter::Int(int64_t value) {
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  Raw(digits, static_cast<size_t>(n));
}

void MessageWriter::String(const std::u16string& value) {
  Byte('"');
  for (char16_t unit : value) {
    switch (unit) {
      case '\b': Raw("\\b"); break;
      case '\t': Raw("\\t"); break;
      case '\n': Raw("\\n"); break;
      case '\f': Raw("\\f"); break;
      case '\r': Raw("\\r"); break;
      case '"': Raw("\\\""); break;
      case '\\': Raw("\\\\"); break;
      default:
        // Units 127 to 255 go out as single raw bytes, not as UTF-8. Everything under 32 or above
        // 255, including each half of a surrogate pair, becomes a six-character escape.
        if (unit < 32 || unit > 255) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(unit));
          Raw(hex, 6);
        } else {
          Byte(static_cast<char>(unit));
        }
    }
  }
  Byte('"');
}

void MessageWriter::StringUtf8(const std::string& value) { String(text::Utf8ToUtf16(value)); }

void MessageWriter::NamedString(const std::string& name, const std::string& value) {
  StringUtf8(name);
  Byte(':');
  StringUtf8(value);
}

void MessageWriter::DataObject(const void* data, size_t size) {
  Raw("{\"data\":[");
  Int(static_cast<int64_t>(size));
  Byte(',');
  // The payload is copied unescaped right after the decimal size, so a reader has to use that
  // count to skip over the bytes.
  Raw(data, size);
  Raw("]}");
}

void MessageWriter::Connect(const RemoteProperties& properties) { ConnectMessage{properties}.Write(*this); }

void MessageWriter::Disconnect(int64_t connectionHandle) { DisconnectMessage{connectionHandle}.Write(*this); }

void MessageWriter::Prepare(int64_t handle, const std::string& type, const std::string& text,
                            std::string_view parametersObject) {
  PrepareMessage{handle, type, text, std::string(parametersObject)}.Write(*this);
}

void MessageWriter::Execute(int64_t handle, const std::string* row, std::string_view parametersObject) {
  // With no row, an empty string stands in and the flag tells the message to leave the data object
  // out.
  ExecuteMessage{handle, std::string(parametersObject), row != nullptr, row ? *row : std::string()}.Write(*this);
}

void MessageWriter::ExecuteHeld(int64_t handle, const std::string* row, std::string_view parametersObject) {
  ExecuteMessage{handle, std::string(parametersObject), row != nullptr, row ? *row : std::string()}.Write(*this,
                                                                                                         false);
}

void MessageWriter::CommandClose(int64_t handle) { CommandCloseMessage{handle}.Write(*this); }

void MessageWriter::MoreBlob(int64_t handle, int64_t blobId, int64_t rowNumber, int32_t ordinal, bool parameterRow,
                             int64_t rowHandle) {
  MoreBlobMessage{handle, blobId, rowNumber, ordinal, parameterRow, rowHandle}.Write(*this);
}

void MessageWriter::CallbackAnswer(const std::string& asciiJson) { DataBlock{0, asciiJson}.Write(*this); }

void MessageWriter::ErrorAnswer(const std::string& typeName, int code, const std::string& message) {
  ErrorMessage{typeName, code, message}.Write(*this);
}

size_t MessageWriter::Piece(PieceSource& source, std::string_view prefix, std::string_view suffix,
                            int64_t* sentCount) {
  // Sends anything pending first, because the layout below writes at fixed offsets from
  // buffer_.data().
  FlushHeld();  // the piece is laid out from the start of the buffer
  // The 10 bytes are the count padded to nine characters plus the comma. For StreamPiece, prefix 9
  // plus 10 plus suffix 2 gives a frame of 21, so a 32768-byte buffer carries up to 32747 bytes
  // per piece.
  const size_t frame = prefix.size() + 10 + suffix.size();
  const size_t capacity = buffer_.size() - frame;
  char* base = buffer_.data();
  std::memcpy(base, prefix.data(), prefix.size());
  char* countAt = base + prefix.size();
  char* bytesAt = countAt + 10;
  size_t n = source.Read(bytesAt, capacity);
  // A short read proves the end. A full read needs the look-ahead, so that a value of exactly
  // capacity bytes is still marked last here instead of sending an empty piece after it.
  bool last = n < capacity || source.Exhausted();
  int64_t count = last ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  if (sentCount) *sentCount = count;
  char digits[24];
  int len = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(count));
  // The count is space-padded on the right, so that 100 bytes in a last piece becomes "-100
  // ,".
  std::memset(countAt, ' ', 9);
  std::memcpy(countAt, digits, static_cast<size_t>(len));
  countAt[9] = ',';
  std::memcpy(bytesAt + n, suffix.data(), suffix.size());
  // Sets used_ directly, because the bytes were placed without going through Raw.
  used_ = frame + n;
  Flush();
  return n;
}
