/*
 * Parses the wire messages as a pull parser over a Channel: buffer_ holds the last chunk read,
 * pos_ and end_ index it, and Fill replaces it whole, calling beforeRead_ first. Tokens are told
 * apart by their first byte, and ExpectLiteral, ReadString and ReadInt64 consume the rest. Error
 * texts carry pos_, which is an offset in the current buffer only, along with a dump of that
 * buffer. ReadResultStart and ReadErrorBody build on these to open answers and read server errors.
 */
#include "transport/MessageReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "common/Text.h"
#include "transport/RemoteError.h"

namespace {

// Bounds a number's characters, so an endless run of digit characters raises instead of growing a
// string.
constexpr size_t kMaxNumberChars = 64;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNumberChar(int c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

std::string TokenName(int c) {
  switch (c) {
    case '{': return "{";
    case '}': return "}";
    case '[': return "[";
    case ']': return "]";
    case ':': return ":";
    case ',': return ",";
    case '"': return "\"";
    case 't': return "true";
    case 'f': return "false";
    case 'n': return "null";
  }
  // In error texts, any number character is named "-+0-9." and any other unlisted byte "Unknown".
  return IsNumberChar(c) ? "-+0-9." : "Unknown";
}

std::string TokenName(Token t) {
  switch (t) {
    case Token::ObjectStart: return "{";
    case Token::ObjectEnd: return "}";
    case Token::ArrayStart: return "[";
    case Token::ArrayEnd: return "]";
    case Token::NameSeparator: return ":";
    case Token::ValueSeparator: return ",";
    case Token::String: return "\"";
    case Token::True: return "true";
    case Token::False: return "false";
    case Token::Null: return "null";
    case Token::Number: return "-+0-9.";
  }
  return "Unknown";
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

MessageCode MessageCodeOf(const std::string& key) {
  static const std::unordered_map<std::string, MessageCode> kCodes = {
      {"result", MessageCode::Result},         {"error", MessageCode::Error},
      {"callback", MessageCode::Callback},     {"more_blob", MessageCode::MoreBlob},
      {"next", MessageCode::Next},             {"metadata", MessageCode::Metadata},
      {"data", MessageCode::Data},             {"handle", MessageCode::Handle},
      {"parameters", MessageCode::Parameters}, {"fields", MessageCode::Fields},
      {"rows", MessageCode::Rows},             {"table", MessageCode::Table},
      {"session", MessageCode::Session},       {"columns", MessageCode::Columns},
      {"connect", MessageCode::Connect},       {"disconnect", MessageCode::Disconnect},
      {"prepare", MessageCode::Prepare},       {"execute", MessageCode::Execute},
      {"command_close", MessageCode::CommandClose}, {"reader_close", MessageCode::ReaderClose},
      {"txbegin", MessageCode::TxBegin},       {"txend", MessageCode::TxEnd},
      {"next_result", MessageCode::NextResult}, {"vendor_property", MessageCode::VendorProperty},
      {"method", MessageCode::Method},         {"params", MessageCode::Params},
  };
  auto it = kCodes.find(key);
  // Lookup is exact, so "Result" or "results" give Other.
  return it == kCodes.end() ? MessageCode::Other : it->second;
}

MessageReader::MessageReader(Channel& channel, size_t bufferSize)
    : channel_(channel), buffer_(std::max<size_t>(bufferSize, 64)) {}

void MessageReader::Fill() {
  pos_ = 0;
  end_ = 0;
  // Runs before every channel read, the read that may wait for the peer.
  if (beforeRead_) beforeRead_();
  size_t n = channel_.Read(buffer_.data(), buffer_.size());
  if (n == 0) throw RemoteError(remote_code::kReadError, "Read error");
  end_ = n;
}

int MessageReader::PeekByte() {
  if (pos_ == end_) Fill();
  // Returned unsigned, so bytes above 127 compare as 128..255, as the B7 check needs.
  return static_cast<unsigned char>(buffer_[pos_]);
}

char MessageReader::TakeByte() {
  if (pos_ == end_) Fill();
  return buffer_[pos_++];
}

void MessageReader::SkipBlanks() {
  while (IsBlank(PeekByte())) ++pos_;
}

std::string MessageReader::Dump() const {
  std::string out;
  for (size_t i = 0; i < end_; ++i) {
    unsigned char c = static_cast<unsigned char>(buffer_[i]);
    if (c >= 32 && c <= 126) out += static_cast<char>(c);
    else out += "#" + std::to_string(c);
  }
  return out;
}

std::string MessageReader::TokenNameAt() { return TokenName(PeekByte()); }

void MessageReader::RaiseExpected(const std::string& expected, const std::string& found) {
  throw RemoteError(remote_code::kProtocol, "Expected:  '" + expected + "' found:  '" + found +
                                                "' at position:  " + std::to_string(pos_) + "\n" + Dump());
}

void MessageReader::RaiseExpectedWord(const std::string& word) {
  throw RemoteError(remote_code::kProtocol,
                    "Expected:  '" + word + " at position:  " + std::to_string(pos_) + "\n" + Dump());
}

void MessageReader::RaiseUnexpectedByte() {
  throw RemoteError(remote_code::kProtocol,
                    "Unexpected byte at position:  " + std::to_string(pos_) + "\n" + Dump());
}

void MessageReader::ExpectLiteral(const char* word) {
  for (const char* p = word; *p; ++p) {
    // Reading "nul" and then "x" raises naming the whole word "null".
    if (PeekByte() != static_cast<unsigned char>(*p)) RaiseExpectedWord(word);
    ++pos_;
  }
}

Token MessageReader::PeekToken() {
  SkipBlanks();
  switch (PeekByte()) {
    case '{': return Token::ObjectStart;
    case '}': return Token::ObjectEnd;
    case '[': return Token::ArrayStart;
    case ']': return Token::ArrayEnd;
    case ':': return Token::NameSeparator;
    case ',': return Token::ValueSeparator;
    case '"': return Token::String;
    case 't': return Token::True;
    case 'f': return Token::False;
    case 'n': return Token::Null;
  }
  // Every unlisted byte is reported as Number; NextToken and ReadInt64 check that it really starts
  // one.
  return Token::Number;
}

Token MessageReader::NextToken() {
  Token t = PeekToken();
  // Strings, literals and integers are consumed whole and their values dropped; structural tokens
  // consume their single byte.
  switch (t) {
    case Token::String: ReadString(); break;
    case Token::True: ExpectLiteral("true"); break;
    case Token::False: ExpectLiteral("false"); break;
    case Token::Null: ExpectLiteral("null"); break;
    case Token::Number:
      if (!IsNumberChar(PeekByte())) RaiseUnexpectedByte();
      ReadInt64();
      break;
    default: ++pos_;
  }
  return t;
}

void MessageReader::RaiseMissing(Token expected) {
  SkipBlanks();
  RaiseExpected(TokenName(expected), TokenNameAt());
}

void MessageReader::Expect(Token token) {
  SkipBlanks();
  Token found = PeekToken();
  if (found != token) RaiseExpected(TokenName(token), TokenNameAt());
  NextToken();
}

int64_t MessageReader::ReadInt64() {
  int c = PeekByte();
  if (c == ']') return 0;
  if (!IsNumberChar(c)) RaiseUnexpectedByte();
  std::string chars;
  while (IsNumberChar(PeekByte())) {
    if (chars.size() >= kMaxNumberChars) RaiseUnexpectedByte();
    chars += TakeByte();
  }
  size_t i = 0;
  bool negative = false;
  if (i < chars.size() && (chars[i] == '+' || chars[i] == '-')) negative = chars[i++] == '-';
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  // Digits stop at the first non-digit, so "12.5" gives 12 and "1e3" gives 1, with the rest
  // consumed anyway; a sign alone gives 0.
  for (; i < chars.size() && chars[i] >= '0' && chars[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(chars[i] - '0');
    // Checked before multiplying: with the positive limit 9223372036854775807 and a magnitude of
    // 922337203685477580, digit 7 passes because (limit - 7) / 10 equals the magnitude, while
    // digit 8 raises. The negative limit is one more, which allows -9223372036854775808.
    if (magnitude > (limit - digit) / 10) {
      throw RemoteError(remote_code::kProtocol, "Number out of range at position:  " + std::to_string(pos_));
    }
    magnitude = magnitude * 10 + digit;
  }
  // 2^63 cannot be negated as an int64_t, so that magnitude returns the minimum directly.
  if (negative) return magnitude == (uint64_t(1) << 63) ? std::numeric_limits<int64_t>::min()
                                                         : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

int32_t MessageReader::ReadInt32() {
  int64_t v = ReadInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw RemoteError(remote_code::kProtocol, "Number out of range at position:  " + std::to_string(pos_));
  }
  return static_cast<int32_t>(v);
}

bool MessageReader::ReadBool() {
  SkipBlanks();
  int c = PeekByte();
  if (c == 't') {
    ExpectLiteral("true");
    return true;
  }
  if (c == 'f') {
    ExpectLiteral("false");
    return false;
  }
  RaiseExpected("true", TokenName(c));
}

std::u16string MessageReader::ReadString() {
  SkipBlanks();
  if (PeekByte() != '"') RaiseExpected("\"", TokenNameAt());
  ++pos_;
  std::u16string out;
  for (;;) {
    // Checked before each unit, so at most kMaxTextUnits units are kept.
    if (out.size() >= kMaxTextUnits) {
      throw RemoteError(remote_code::kProtocol, "String too long at position:  " + std::to_string(pos_));
    }
    unsigned char c = static_cast<unsigned char>(TakeByte());
    if (c == '"') return out;
    if (c != '\\') {
      // An unescaped byte becomes one unit of the same value; a byte above 127 is not combined
      // with its neighbours.
      out += static_cast<char16_t>(c);
      continue;
    }
    unsigned char e = static_cast<unsigned char>(TakeByte());
    switch (e) {
      case 'b': out += u'\b'; break;
      case 'f': out += u'\f'; break;
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'u': {
        unsigned unit = 0;
        // Takes exactly four hex digits of either case; the halves of a surrogate pair stay
        // separate units here.
        for (int i = 0; i < 4; ++i) {
          int h = HexValue(PeekByte());
          if (h < 0) RaiseUnexpectedByte();
          ++pos_;
          unit = unit * 16 + static_cast<unsigned>(h);
        }
        out += static_cast<char16_t>(unit);
        break;
      }
      default: out += static_cast<char16_t>(e);  // \" \\ and any other byte stand for themselves
    }
  }
}

std::string MessageReader::ReadStringUtf8() { return text::Utf16ToUtf8(ReadString()); }

MessageCode MessageReader::ReadKey(std::string* key) {
  std::string k = ReadStringUtf8();
  Expect(Token::NameSeparator);
  if (key) *key = k;
  return MessageCodeOf(k);
}

void MessageReader::ReadRaw(size_t size, const std::function<void(const char*, size_t)>& sink) {
  while (size > 0) {
    if (pos_ == end_) Fill();
    size_t n = std::min(size, end_ - pos_);
    // The sink is given pointers into buffer_, valid only until the next refill.
    sink(buffer_.data() + pos_, n);
    pos_ += n;
    size -= n;
  }
}

void MessageReader::ReadRaw(size_t size, std::string* out) {
  ReadRaw(size, [out](const char* p, size_t n) { out->append(p, n); });
}

int64_t MessageReader::ReadBlockCount() {
  int64_t n = ReadInt64();
  while (PeekByte() == ' ') ++pos_;
  if (PeekByte() != ',') RaiseExpected(",", TokenNameAt());
  ++pos_;
  return n;
}

void MessageReader::SkipToEnd() {
  // Depth starts at 1 because the opening byte has already been consumed.
  int depth = 1;
  while (depth > 0) {
    char c = TakeByte();
    if (c == '"') {
      // Stepping back lets ReadString see the quote and read the string whole, so braces inside it
      // are not counted; TakeByte has just advanced, so pos_ is at least 1.
      --pos_;
      ReadString();
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
}

void MessageReader::ReadResultStart() {
  for (;;) {
    int c = PeekByte();
    if (IsBlank(c)) {
      ++pos_;
    } else if (c == 0xB7) {
      // A B7 block is the marker byte plus two big-endian 32-bit fields, nine bytes in all. The
      // first field counts those nine, so a value of 20 skips 11 more bytes. Blocks and blanks may
      // repeat before the "{".
      ++pos_;
      uint32_t fields[2] = {0, 0};
      for (uint32_t& f : fields) {
        for (int i = 0; i < 4; ++i) f = (f << 8) | static_cast<unsigned char>(TakeByte());
      }
      if (fields[0] > 9) ReadRaw(fields[0] - 9, [](const char*, size_t) {});
      if (fields[1] == 0) throw UnsupportedStreamingError();
    } else if (c == '{') {
      ++pos_;
      break;
    } else {
      RaiseExpected("{", TokenName(c));
    }
  }
  std::string key;
  MessageCode code = ReadKey(&key);
  if (code == MessageCode::Result) return;
  if (code == MessageCode::Error) RaiseErrorBody();
  // A wrong key starting with "e" is reported against "error", and any other against "result".
  RaiseExpectedWord(!key.empty() && key[0] == 'e' ? "\"error\"" : "\"result\"");
}

void MessageReader::ReadErrorBody(int* code, std::string* message, std::string* name) {
  *code = 2;
  *message = "unknown error";
  // The defaults, code 2 and "unknown error", stay for any key the body lacks; an empty body
  // returns at once.
  Expect(Token::ObjectStart);
  if (PeekToken() == Token::ObjectEnd) {
    ++pos_;
    return;
  }
  for (;;) {
    std::string key;
    ReadKey(&key);
    // The code's value must follow the colon with no blanks, since ReadInt64 skips none.
    if (key == "code") {
      *code = ReadInt32();
    } else if (key == "error") {
      // A nested "error" object is skipped whole; every other key needs a string value.
      Expect(Token::ObjectStart);
      SkipToEnd();
    } else {
      std::string value = ReadStringUtf8();
      if (key == "message") *message = value;
      if (key == "name" && name) *name = value;
    }
    Token t = PeekToken();
    if (t == Token::ObjectEnd) {
      ++pos_;
      return;
    }
    if (t != Token::ValueSeparator) RaiseExpected("}", TokenNameAt());
    ++pos_;
  }
}

void MessageReader::RaiseErrorBody() {
  int code = 2;
  std::string message;
  ReadErrorBody(&code, &message);
  throw ServerErrorAnswer(code, message);
}
