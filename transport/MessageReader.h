// Reads the wire messages token by token from the channel through a buffer of
// the connection's size. Every failure is a RemoteError with the texts the
// protocol fixes ("Expected:  '...", "Unexpected byte at position:  ",
// "Read error"); raw blocks are copied straight from the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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
MessageCode MessageCodeOf(const std::string& key);

class MessageReader {
 public:
  MessageReader(Channel& channel, size_t bufferSize);

  // The next token, blanks skipped; consumed. Only the first byte of a string,
  // number or literal is consumed: read its value with the calls below.
  Token NextToken();
  // Like NextToken without consuming anything but blanks.
  Token PeekToken();
  // Consumes the next token; raises "Expected:" when it is another one.
  void Expect(Token token);

  // Integer at the current byte (no blanks allowed); "]" reads as 0 and is left.
  int64_t ReadInt64();
  int32_t ReadInt32();
  bool ReadBool();                  // a true/false token
  std::u16string ReadString();      // a string token, quotes included
  std::string ReadStringUtf8();
  // A string key and the name separator after it.
  MessageCode ReadKey(std::string* key = nullptr);
  // Exactly size raw bytes, handed to sink in the pieces the buffer holds.
  void ReadRaw(size_t size, const std::function<void(const char*, size_t)>& sink);
  void ReadRaw(size_t size, std::string* out);
  // Raw block count: an integer, optional trailing blanks, then ",".
  int64_t ReadBlockCount();

  // Skips to the end of the object or array the reader is in (strings whole,
  // nesting counted); the closing byte is consumed.
  void SkipToEnd();
  // Consumes bytes up to the opening "{" of an answer, skipping blanks and B7
  // header blocks, and reads the key: "result" (its ":" consumed) returns;
  // "error" reads the body and raises.
  void ReadResultStart();
  // After the key "error": reads the body {..."code":C..."message":"T"...}
  // and raises ServerErrorAnswer(C, T).
  [[noreturn]] void RaiseErrorBody();
  // Reads the error body into code, message (and name) without raising.
  void ReadErrorBody(int* code, std::string* message, std::string* name = nullptr);

  // The missing-token error for the token at the position.
  [[noreturn]] void RaiseMissing(Token expected);

  size_t Position() const { return pos_; }

 private:
  int PeekByte();         // the byte at the position, refilling; never -1 (raises)
  char TakeByte();
  void Fill();
  void SkipBlanks();
  void ExpectLiteral(const char* word);
  [[noreturn]] void RaiseExpected(const std::string& expected, const std::string& found);
  [[noreturn]] void RaiseExpectedWord(const std::string& word);
  [[noreturn]] void RaiseUnexpectedByte();
  std::string Dump() const;
  std::string TokenNameAt();

  Channel& channel_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// Thrown for a B7 header block whose protocol flag is 0. Not a RemoteError.
class UnsupportedStreamingError : public TypedError {
 public:
  UnsupportedStreamingError() : TypedError("Exception", "Server uses unsupported streaming protocol") {}
};
