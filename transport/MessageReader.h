// Reads the wire messages token by token from the channel through a buffer of
// the connection's size. Every failure is a RemoteError with the texts the
// protocol fixes ("Expected:  '...", "Unexpected byte at position:  ",
// "Read error"); raw blocks are copied straight from the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Errors.h"
#include "transport/Channel.h"

// The longest text the transport takes from the wire, in UTF-16 units; no
// text of the protocol comes near it.
constexpr size_t kMaxTextUnits = 16u << 20;

enum class Token {
  ObjectStart, ObjectEnd, ArrayStart, ArrayEnd, NameSeparator, ValueSeparator,
  String, True, False, Null, Number,
};

// Codes for the keys of messages (exact, case-sensitive); Other for the rest.
enum class MessageCode {
  Result, Error, Callback, MoreBlob, Next, Metadata, Data, Handle, Parameters, Fields, Rows, Table,
  Session, Columns, Connect, Disconnect, Prepare, Execute, CommandClose, ReaderClose, TxBegin, TxEnd,
  NextResult, VendorProperty, Method, Params, Other,
};
// The code of a key (or method name) as read; Other when it is none of them.
MessageCode MessageCodeOf(const std::string& key);

class MessageReader {
 public:
  // Reads from channel through a buffer of bufferSize bytes (64 at least).
  MessageReader(Channel& channel, size_t bufferSize);
  // Called whenever the reader is about to ask the channel for bytes (and
  // may wait for them): the place to send what is held for the peer.
  void SetBeforeRead(std::function<void()> beforeRead) { beforeRead_ = std::move(beforeRead); }

  // --- Tokens ---
  // Reads the next token, blanks skipped; only the first byte of a string,
  // number or literal is consumed: read its value with the calls below.
  Token NextToken();
  // Reads blanks and tells the next token without consuming it.
  Token PeekToken();
  // Reads the next token; raises "Expected:" when it is another one.
  void Expect(Token token);

  // --- Values ---
  // Reads an integer at the current byte (no blanks allowed); "]" reads as 0 and is left.
  int64_t ReadInt64();
  // Reads ReadInt64's integer; raises when it does not fit 32 bits.
  int32_t ReadInt32();
  // Reads a true or false token.
  bool ReadBool();
  // Reads a string token, quotes included, as its UTF-16 units.
  std::u16string ReadString();
  // Reads a string token as UTF-8.
  std::string ReadStringUtf8();
  // Reads a string key and the name separator after it; the key's code.
  MessageCode ReadKey(std::string* key = nullptr);
  // Reads exactly size raw bytes, handed to sink in the pieces the buffer holds.
  void ReadRaw(size_t size, const std::function<void(const char*, size_t)>& sink);
  // Reads exactly size raw bytes, appended to out.
  void ReadRaw(size_t size, std::string* out);
  // Reads a raw block's count: an integer, optional trailing blanks, then ",".
  int64_t ReadBlockCount();

  // --- Structure ---
  // Reads to the end of the object or array the reader is in (strings whole,
  // nesting counted); the closing byte is consumed.
  void SkipToEnd();
  // Reads up to the opening "{" of an answer, skipping blanks and B7 header
  // blocks, and its key: "result" (its ":" consumed) returns; "error" reads
  // the body and raises.
  void ReadResultStart();
  // Reads the error body after the key "error" ({..."code":C..."message":"T"...})
  // and raises ServerErrorAnswer(C, T).
  [[noreturn]] void RaiseErrorBody();
  // Reads the error body into code, message (and name) without raising.
  void ReadErrorBody(int* code, std::string* message, std::string* name = nullptr);

  // Reads blanks, then raises the missing-token error for the token found.
  [[noreturn]] void RaiseMissing(Token expected);

  // The offset of the next byte in the buffer (for error texts).
  size_t Position() const { return pos_; }

 private:
  // Reads the byte at the position without consuming it, refilling; raises at the end.
  int PeekByte();
  // Reads and consumes the byte at the position, refilling.
  char TakeByte();
  // Reads the next bytes the channel has into the empty buffer; raises "Read error" at the end.
  void Fill();
  // Reads past tab, line feed, carriage return and space.
  void SkipBlanks();
  // Reads the letters of word; raises "Expected:" at the first that differs.
  void ExpectLiteral(const char* word);
  // Raise the protocol's errors, with the position and the buffer dumped.
  [[noreturn]] void RaiseExpected(const std::string& expected, const std::string& found);
  [[noreturn]] void RaiseExpectedWord(const std::string& word);
  [[noreturn]] void RaiseUnexpectedByte();
  // The buffer's bytes, printable ones as they are and others as #code.
  std::string Dump() const;
  // Reads the byte at the position and names the token it starts.
  std::string TokenNameAt();

  Channel& channel_;
  std::function<void()> beforeRead_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// Thrown for a B7 header block whose protocol flag is 0. Not a RemoteError.
class UnsupportedStreamingError : public TypedError {
 public:
  UnsupportedStreamingError() : TypedError("Exception", "Server uses unsupported streaming protocol") {}
};
