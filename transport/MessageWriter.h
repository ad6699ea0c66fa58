// Writes the wire messages into a buffer of the connection's size and hands
// it to the channel on Flush (or whenever it fills mid-message). Strings are
// written per UTF-16 unit: 32..255 as one raw byte, the short escapes, and
// \uXXXX (upper-case) for everything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "transport/Channel.h"

class TStream;

using RemoteProperties = std::vector<std::pair<std::string, std::string>>;

// A source of stream bytes that can tell whether it is exhausted (one byte of
// look-ahead), shared by stream parameters and the server's result streams.
class PieceSource {
 public:
  explicit PieceSource(TStream* stream) : stream_(stream) {}
  // Reads up to max bytes; returns the count.
  size_t Read(char* buffer, size_t max);
  bool Exhausted();

 private:
  TStream* stream_;
  bool havePeek_ = false;
  bool atEnd_ = false;
  char peek_ = 0;
};


class MessageWriter {
 public:
  MessageWriter(Channel& channel, size_t bufferSize);
  size_t BufferSize() const { return buffer_.size(); }

  // --- Building blocks ---
  void Raw(const void* data, size_t size);
  void Raw(std::string_view bytes) { Raw(bytes.data(), bytes.size()); }
  void Byte(char c) { Raw(&c, 1); }
  void Int(int64_t value);
  void Bool(bool value) { Raw(value ? "true" : "false"); }
  void Null() { Raw("null"); }
  void String(const std::u16string& value);
  void StringUtf8(const std::string& value);  // converted to UTF-16 units first
  void NamedString(const std::string& name, const std::string& value);  // "name":"value"
  void DataObject(const void* data, size_t size);                       // {"data":[N,bytes]}
  // Every message ends with Flush. With flushes held, it leaves the bytes
  // in the buffer until holdBytes are there (FlushHeld sends them at once):
  // the answers to requests read together then leave together.
  void Flush();
  void HoldFlushes(size_t holdBytes) { hold_ = holdBytes; }
  void FlushHeld();

  // --- Shorthands for the messages of WireMessages.h; each ends with a flush ---
  void Connect(const RemoteProperties& properties);
  void Disconnect(int64_t connectionHandle);
  // parametersObject, when not empty, is written after the text (",{...}").
  void Prepare(int64_t handle, const std::string& type, const std::string& text,
               std::string_view parametersObject = {});
  // row == nullptr leaves the data object out.
  void Execute(int64_t handle, const std::string* row, std::string_view parametersObject = {});
  // The same, left in the buffer for the next flush (executions sent ahead).
  void ExecuteHeld(int64_t handle, const std::string* row, std::string_view parametersObject = {});
  void CommandClose(int64_t handle);
  void MoreBlob(int64_t handle, int64_t blobId, int64_t rowNumber, int32_t ordinal, bool parameterRow,
                int64_t rowHandle);
  void CallbackAnswer(const std::string& asciiJson);  // {"data":[M,K]}
  // {"error":{"name":"S","code":C,"message":"T"} (outer object left open).
  void ErrorAnswer(const std::string& typeName, int code, const std::string& message);
  // {"data":[count padded to 9,bytes]}: the next piece of source, read straight
  // into the buffer, at most BufferSize() - 21 bytes. The count is negative
  // when this is the last piece. Returns the bytes sent.
  size_t StreamPiece(PieceSource& source) { return Piece(source, "{\"data\":[", "]}"); }
  // The same layout inside any frame: prefix, padded count, ",", bytes,
  // suffix. The count sent goes to sentCount when given.
  size_t Piece(PieceSource& source, std::string_view prefix, std::string_view suffix, int64_t* sentCount = nullptr);

  // --- Result frames, for the result messages ---
  void ResultStart() { Raw("{\"result\":["); }
  void ResultEnd() { Raw("]}"); Flush(); }

 private:
  Channel& channel_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  size_t hold_ = 0;  // Flush sends nothing below this many bytes
};

// A writer whose bytes are collected in a string instead of being sent.
class StringMessageWriter {
 public:
  StringMessageWriter() : writer(channel_, 256) {}
  // The bytes written so far; the collection starts again empty.
  std::string Take();

 private:
  class Collector : public Channel {
   public:
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    void Close() override {}
    std::string out;
  };
  Collector channel_;

 public:
  MessageWriter writer;
};
