#include "transport/MessageWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/Stream.h"
#include "common/Text.h"

size_t PieceSource::Read(char* buffer, size_t max) {
  size_t got = 0;
  if (max == 0) return 0;
  if (havePeek_) {
    buffer[got++] = peek_;
    havePeek_ = false;
  }
  while (got < max && !atEnd_) {
    int64_t n = stream_ ? stream_->Read(buffer + got, static_cast<int64_t>(max - got)) : 0;
    if (n <= 0) atEnd_ = true;
    else got += static_cast<size_t>(n);
  }
  return got;
}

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

namespace {
// Collects bytes instead of sending them.
class StringChannel : public Channel {
 public:
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  void Close() override {}
  std::string out;
};
}  // namespace

std::string QuotedWireString(const std::string& utf8) {
  StringChannel channel;
  MessageWriter writer(channel, 256);
  writer.StringUtf8(utf8);
  writer.Flush();
  return channel.out;
}

MessageWriter::MessageWriter(Channel& channel, size_t bufferSize)
    : channel_(channel), buffer_(std::max<size_t>(bufferSize, 256)) {}

void MessageWriter::Raw(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (used_ == buffer_.size()) Flush();
    size_t n = std::min(size, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, p, n);
    used_ += n;
    p += n;
    size -= n;
  }
}

void MessageWriter::Flush() {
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
  Raw(data, size);
  Raw("]}");
}

void MessageWriter::Connect(const RemoteProperties& properties) {
  Raw("{\"method\":\"connect\",\"params\":[{");
  bool first = true;
  for (const auto& [name, value] : properties) {
    if (!first) Byte(',');
    first = false;
    NamedString(name, value);
  }
  Raw("}]}");
  Flush();
}

void MessageWriter::Disconnect(int64_t connectionHandle) {
  Raw("{\"method\":\"disconnect\",\"params\":[");
  Int(connectionHandle);
  Raw("]}");
  Flush();
}

void MessageWriter::Prepare(int64_t handle, const std::string& type, const std::string& text,
                            std::string_view parametersObject) {
  Raw("{\"method\":\"prepare\",\"params\":[");
  Int(handle);
  Raw(",false,");
  StringUtf8(type);
  Byte(',');
  StringUtf8(text);
  if (!parametersObject.empty()) {
    Byte(',');
    Raw(parametersObject);
  }
  Raw("]}");
  Flush();
}

void MessageWriter::Execute(int64_t handle, const std::string* row, std::string_view parametersObject) {
  ExecuteHeld(handle, row, parametersObject);
  Flush();
}

void MessageWriter::ExecuteHeld(int64_t handle, const std::string* row, std::string_view parametersObject) {
  Raw("{\"method\":\"execute\",\"params\":[{\"handle\":[");
  Int(handle);
  Raw("]}");
  if (!parametersObject.empty()) {
    Byte(',');
    Raw(parametersObject);
  }
  if (row) {
    Byte(',');
    DataObject(row->data(), row->size());
  }
  Raw("]}");
}

void MessageWriter::CommandClose(int64_t handle) {
  Raw("{\"method\":\"command_close\",\"params\":[");
  Int(handle);
  Raw("]}");
  Flush();
}

void MessageWriter::MoreBlob(int64_t handle, int64_t blobId, int64_t rowNumber, int32_t ordinal, bool parameterRow,
                             int64_t rowHandle) {
  Raw("{\"method\":\"more_blob\",\"params\":[");
  Int(handle);
  Byte(',');
  Int(blobId);
  Byte(',');
  Int(rowNumber);
  Byte(',');
  Int(ordinal);
  Byte(',');
  Bool(parameterRow);
  Byte(',');
  Int(rowHandle);
  Raw("]}");
  Flush();
}

void MessageWriter::CallbackAnswer(const std::string& asciiJson) {
  DataObject(asciiJson.data(), asciiJson.size());
  Flush();
}

void MessageWriter::ErrorAnswer(const std::string& typeName, int code, const std::string& message) {
  Raw("{\"error\":{\"name\":");
  StringUtf8(typeName);
  Raw(",\"code\":");
  Int(code);
  Raw(",\"message\":");
  StringUtf8(message);
  Byte('}');
  Flush();
}

size_t MessageWriter::Piece(PieceSource& source, std::string_view prefix, std::string_view suffix) {
  Flush();  // the piece is laid out from the start of the buffer
  const size_t frame = prefix.size() + 10 + suffix.size();
  const size_t capacity = buffer_.size() - frame;
  char* base = buffer_.data();
  std::memcpy(base, prefix.data(), prefix.size());
  char* countAt = base + prefix.size();
  char* bytesAt = countAt + 10;
  size_t n = source.Read(bytesAt, capacity);
  bool last = n < capacity || source.Exhausted();
  int64_t count = last ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  char digits[24];
  int len = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(count));
  std::memset(countAt, ' ', 9);
  std::memcpy(countAt, digits, static_cast<size_t>(len));
  countAt[9] = ',';
  std::memcpy(bytesAt + n, suffix.data(), suffix.size());
  used_ = frame + n;
  Flush();
  return n;
}

void MessageWriter::MoreBlobRequest(int64_t handle, int64_t blobId, int64_t rowNumber, int32_t ordinal,
                                    int64_t rowHandle) {
  Raw("{\"more_blob\":[");
  Int(handle);
  Byte(',');
  Int(blobId);
  Byte(',');
  Int(rowNumber);
  Byte(',');
  Int(ordinal);
  Byte(',');
  Int(rowHandle);
  Raw("]}");
  Flush();
}

void MessageWriter::CallbackRequest(const std::string& utf8Json) {
  Raw("{\"callback\":[");
  Int(static_cast<int64_t>(utf8Json.size()));
  Byte(',');
  Raw(utf8Json);
  Raw("]}");
  Flush();
}
