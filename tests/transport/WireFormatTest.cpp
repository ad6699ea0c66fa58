// Byte-exact encodings of the message writer, the JSON form and row fields.
#include <gtest/gtest.h>

#include "ScriptChannel.h"
#include "common/Stream.h"
#include "transport/JsonAscii.h"
#include "transport/MessageWriter.h"
#include "transport/RowBuffer.h"
#include "transport/WireJson.h"

namespace {

// Runs the callback on a writer over a fresh ScriptChannel and flushes it, so bytes still held in
// the writer's buffer reach channel.written before it is returned.
std::string Written(const std::function<void(MessageWriter&)>& write, size_t bufferSize = 1024) {
  ScriptChannel channel;
  MessageWriter writer(channel, bufferSize);
  write(writer);
  writer.Flush();
  return channel.written;
}

TEST(MessageWriter, StringsAndNumbers) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"\u00E9", "\"\xE9\""},
      {u"\u20AC", "\"\\u20AC\""},
      {u"a\tb", "\"a\\tb\""},
      {u"/x/", "\"/x/\""},
      {u"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {u"q\"b\\", "\"q\\\"b\\\\\""},
      {u"\x01\x1F", "\"\\u0001\\u001F\""},
      {u"\x7F\xFF", "\"\x7F\xFF\""},
      {u"\u0100", "\"\\u0100\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Written([&](MessageWriter& w) { w.String(c.in); }), c.out);
  // INT64_MIN must come out in full with its sign, so the writer cannot get its digits by negating
  // the value.
  EXPECT_EQ(Written([](MessageWriter& w) { w.Int(-5); w.Byte(','); w.Int(0); w.Byte(','); w.Int(INT64_MIN); }),
            "-5,0,-9223372036854775808");
}

TEST(MessageWriter, ClientMessages) {
  EXPECT_EQ(Written([](MessageWriter& w) { w.Prepare(-1, "Skylark.ServerMethod", "TServerMethods.DirExists"); }),
            "{\"method\":\"prepare\",\"params\":[-1,false,\"Skylark.ServerMethod\",\"TServerMethods.DirExists\"]}");
  // The row is a field header 0x24 with four bytes and then 0xC0; the count 6 is its byte length,
  // and the bytes follow the count raw and unescaped.
  std::string row = Bytes({0x24, '/', 't', 'm', 'p', 0xC0});
  EXPECT_EQ(Written([&](MessageWriter& w) { w.Execute(3, &row); }),
            "{\"method\":\"execute\",\"params\":[{\"handle\":[3]},{\"data\":[6," + row + "]}]}");
  // A null row drops the whole data object, leaving only the handle object in params.
  EXPECT_EQ(Written([](MessageWriter& w) { w.Execute(3, nullptr); }),
            "{\"method\":\"execute\",\"params\":[{\"handle\":[3]}]}");
  EXPECT_EQ(Written([](MessageWriter& w) { w.CommandClose(4); }), "{\"method\":\"command_close\",\"params\":[4]}");
  EXPECT_EQ(Written([](MessageWriter& w) { w.Disconnect(9); }), "{\"method\":\"disconnect\",\"params\":[9]}");
  EXPECT_EQ(Written([](MessageWriter& w) { w.MoreBlob(2, 1, 0, 5, true, 0); }),
            "{\"method\":\"more_blob\",\"params\":[2,1,0,5,true,0]}");
  EXPECT_EQ(Written([](MessageWriter& w) { w.Connect({{"A", "1"}, {"B", ""}}); }),
            "{\"method\":\"connect\",\"params\":[{\"A\":\"1\",\"B\":\"\"}]}");
  // The count 3 is the byte length of the answer text, the quotes included.
  EXPECT_EQ(Written([](MessageWriter& w) { w.CallbackAnswer("\"1\""); }), "{\"data\":[3,\"1\"]}");
  EXPECT_EQ(Written([](MessageWriter& w) { w.ErrorAnswer("E", 0, "M"); }),
            "{\"error\":{\"name\":\"E\",\"code\":0,\"message\":\"M\"}");
}

// Each piece costs 21 bytes beyond its data: 19 for the head with its nine-character padded count
// and comma, and 2 for the closing "]}". With a 524288-byte buffer that leaves 524267 for data.
TEST(MessageWriter, StreamPiecesArePaddedAndFillTheBuffer) {
  const size_t buffer = 512 * 1024;
  const size_t capacity = buffer - 21;
  struct Case {
    size_t sourceSize;
    std::string countField;
    size_t pieceBytes;
  } cases[] = {
      {capacity, "-524267  ,", capacity},     // ends the stream exactly
      {capacity + 1, "524267   ,", capacity},  // more follows
      {10, "-10      ,", 10},
      {0, "0        ,", 0},
  };
  for (const auto& c : cases) {
    TMemoryStream source(std::string(c.sourceSize, 'x'));
    PieceSource piece(&source);
    ScriptChannel channel;
    MessageWriter writer(channel, buffer);
    EXPECT_EQ(writer.StreamPiece(piece), c.pieceBytes);
    // The padded piece fills the buffer at most, so it leaves in a single write.
    EXPECT_EQ(channel.writes, 1);
    EXPECT_EQ(channel.written.substr(0, 19), "{\"data\":[" + c.countField);
    EXPECT_EQ(channel.written.size(), 21 + c.pieceBytes);
    EXPECT_EQ(channel.written.substr(channel.written.size() - 2), "]}");
  }
}

// The message is 1063 bytes, so a 256-byte buffer sends four full writes and a fifth of 39 bytes;
// the count is 5 with no Flush call, so Execute sends its tail itself.
TEST(MessageWriter, MessageLargerThanTheBufferLeavesInFullBuffers) {
  ScriptChannel channel;
  MessageWriter writer(channel, 256);
  std::string row(1000, 'r');
  writer.Execute(1, &row);
  EXPECT_EQ(channel.writes, 5);
  EXPECT_EQ(channel.written, "{\"method\":\"execute\",\"params\":[{\"handle\":[1]},{\"data\":[1000," + row + "]}]}");
}

// Unlike MessageWriter, this form escapes the slash as \/, escapes 0x7F and every non-ASCII
// character, and turns a four-byte UTF-8 sequence into a surrogate pair.
TEST(JsonAscii, EscapesEverythingOutsidePrintableAscii) {
  nlohmann::json v = {{"a", "\xC3\xA9/\x01\t\"\\\x7F"}, {"b", {1, -2, true, nullptr, 1.5}}, {"c", "\xF0\x9F\x98\x80"}};
  EXPECT_EQ(ToAsciiJson(v),
            "{\"a\":\"\\u00E9\\/\\u0001\\t\\\"\\\\\\u007F\",\"b\":[1,-2,true,null,1.5],\"c\":\"\\uD83D\\uDE00\"}");
  // A default-constructed json value is null and prints as the bare word.
  EXPECT_EQ(ToAsciiJson(nlohmann::json()), "null");
}

// Builds a field into an empty string, so the result holds only what the callback appended.
std::string Field(const std::function<void(std::string&)>& put) {
  std::string out;
  put(out);
  return out;
}

// The header's high bits give the sign (0x60 for zero or more, 0x20 for negative) and its low bits
// the byte count; the magnitude follows big-endian in as few bytes as it needs. For example 300 is
// 0x012C, so 0x62 0x01 0x2C, and -5 is 0x21 0x05.
TEST(RowFields, IntegersEncodeAndDecodeBack) {
  struct Case {
    int64_t value;
    std::string bytes;
  } cases[] = {
      {0, Bytes({0x60})},
      {1, Bytes({0x61, 0x01})},
      {5, Bytes({0x61, 0x05})},
      {255, Bytes({0x61, 0xFF})},
      {256, Bytes({0x62, 0x01, 0x00})},
      {300, Bytes({0x62, 0x01, 0x2C})},
      {-1, Bytes({0x21, 0x01})},
      {-5, Bytes({0x21, 0x05})},
      {2147483647, Bytes({0x64, 0x7F, 0xFF, 0xFF, 0xFF})},
      {-2147483648LL, Bytes({0x24, 0x80, 0x00, 0x00, 0x00})},
      {2147483648LL, Bytes({0x64, 0x80, 0x00, 0x00, 0x00})},
      {3221225472LL, Bytes({0x64, 0xC0, 0x00, 0x00, 0x00})},
      {4294967295LL, Bytes({0x64, 0xFF, 0xFF, 0xFF, 0xFF})},
      {4294967296LL, Bytes({0x65, 0x01, 0x00, 0x00, 0x00, 0x00})},
      {INT64_MIN, Bytes({0x28, 0x80, 0, 0, 0, 0, 0, 0, 0})},
      {INT64_MAX, Bytes({0x68, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  // Each encoding must also parse as one field at offset 0 and decode back to the same value.
  for (const auto& c : cases) {
    std::string bytes = Field([&](std::string& o) { row::PutInt(o, c.value); });
    EXPECT_EQ(bytes, c.bytes) << c.value;
    row::Field f;
    ASSERT_TRUE(row::ParseField(bytes, 0, &f, nullptr));
    int64_t back = 0;
    ASSERT_TRUE(row::FieldInt(bytes, f, &back));
    EXPECT_EQ(back, c.value);
  }
}

TEST(RowFields, TextsStreamsAndMarkers) {
  std::string latin31(31, 'a'), latin32(32, 'b');
  std::u16string high40(40, u'\u20AC');
  // Once a 0xFF marker appears, every following character takes two big-endian bytes, so 40 euro
  // signs take 1 + 40 × 2 = 81 bytes.
  std::string high40Encoded = row::EncodeText(high40);
  EXPECT_EQ(high40Encoded.size(), 81u);
  EXPECT_EQ(high40Encoded[0], '\xFF');
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  } cases[] = {
      {"empty text", Field([](std::string& o) { row::PutEncodedText(o, "", 65535); }), Bytes({0x20})},
      {"31 chars", Field([&](std::string& o) { row::PutEncodedText(o, latin31, 65535); }), Bytes({0x3F}) + latin31},
      {"32 chars", Field([&](std::string& o) { row::PutEncodedText(o, latin32, 65535); }),
       Bytes({0x10, 0x00, 0x20}) + latin32},
      {"40 high chars", Field([&](std::string& o) { row::PutEncodedText(o, high40Encoded, 65535); }),
       Bytes({0x10, 0x00, 81}) + high40Encoded},
      {"A e-acute", row::EncodeText(u"A\u00E9"), Bytes({0x41, 0xE9})},
      {"A euro B", row::EncodeText(u"A\u20ACB"), Bytes({0x41, 0xFF, 0x20, 0xAC, 0x00, 0x42})},
      {"empty stream", Field([](std::string& o) { row::PutBytes(o, "", 0, false); }), Bytes({0x20})},
      {"10-byte stream", Field([](std::string& o) { row::PutBytes(o, "0123456789", 10, false); }),
       Bytes({0x10, 0x00, 0x0A}) + "0123456789"},
      {"null", Field([](std::string& o) { row::PutNull(o); }), Bytes({0xC0})},
      {"true", Field([](std::string& o) { row::PutBool(o, true); }), Bytes({0x60})},
      {"false", Field([](std::string& o) { row::PutBool(o, false); }), Bytes({0x20})},
      {"callback", Field([](std::string& o) { row::PutCallback(o); }), Bytes({0x02})},
      {"json", Field([](std::string& o) { row::PutJson(o, "[1]"); }), Bytes({0x40, 0, 0, 0, 3}) + "[1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(row::DecodeText(high40Encoded), high40);
  EXPECT_EQ(row::DecodeText(Bytes({0x41, 0xFF, 0x20, 0xAC, 0x00, 0x42})), u"A\u20ACB");
}

// At most 65535 bytes of a longer text go into the row, under header 0x50 rather than 0x10; the
// return value tells the caller how many bytes were taken.
TEST(RowFields, LongTextKeepsTheRestOutOfTheRow) {
  std::string encoded(70000, 'z');
  std::string out;
  EXPECT_EQ(row::PutEncodedText(out, encoded, 65535), 65535u);
  EXPECT_EQ(out.substr(0, 3), Bytes({0x50, 0xFF, 0xFF}));
  EXPECT_EQ(out.size(), 3u + 65535);
}

// totalSize counts the header and everything after it, while dataSize counts only the payload; for
// 0x10 0x00 0x02 7 8 that gives 5 and 2.
TEST(RowFields, EveryHeaderFormIsParsedWithinTheRow) {
  struct Case {
    std::string bytes;
    row::FieldKind kind;
    size_t total;
    size_t data;
  } cases[] = {
      {Bytes({0xC0}), row::FieldKind::Null, 1, 0},
      {Bytes({0xFF}), row::FieldKind::Null, 1, 0},
      {Bytes({0x23, 1, 2, 3}), row::FieldKind::Short, 4, 3},
      {Bytes({0x02}), row::FieldKind::Callback, 1, 0},
      {Bytes({0x10, 0x00, 0x02, 7, 8}), row::FieldKind::Long, 5, 2},
      {Bytes({0x50, 0x00, 0x01, 7}), row::FieldKind::Long, 4, 1},
      {Bytes({0x40, 0, 0, 0, 2, '[', ']'}), row::FieldKind::Json, 7, 2},
      {Bytes({0x08, 0, 1, 0, 0}), row::FieldKind::BlobHeader, 5, 0},
      {Bytes({0x09, 0, 1, 0, 0, 0x22, 5, 6}), row::FieldKind::BlobHeader, 8, 2},
      {Bytes({0x00, 'h', 'i', 0x00}), row::FieldKind::ZeroText, 4, 2},
  };
  for (const auto& c : cases) {
    row::Field f;
    std::string error;
    ASSERT_TRUE(row::ParseField(c.bytes, 0, &f, &error)) << error;
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.totalSize, c.total);
    EXPECT_EQ(f.dataSize, c.data);
    // Every strict prefix of a field, the empty one included, must fail to parse, so no header
    // form may read past the end of the row.
    for (size_t cut = 0; cut < c.bytes.size() && c.total > 1; ++cut) {
      if (cut == 0 || cut < c.total) {
        EXPECT_FALSE(row::ParseField(c.bytes.substr(0, cut), 0, &f, &error)) << "cut " << cut;
      }
    }
  }
  row::Field f;
  std::string error;
  // An unknown header byte fails with this exact message.
  EXPECT_FALSE(row::ParseField(Bytes({0x01}), 0, &f, &error));
  EXPECT_EQ(error, "Unexpected header");
  // A long header whose count of 65535 exceeds the one byte that follows is rejected instead of
  // being read past the end.
  EXPECT_FALSE(row::ParseField(Bytes({0x10, 0xFF, 0xFF, 1}), 0, &f, &error));  // count larger than the data
}

}  // namespace

// Exactly kMaxJsonDepth nested arrays parse and one more is discarded, which also holds for a
// million levels of nesting.
TEST(WireJson, NestingIsBoundedAndBracketsInStringsDoNotCount) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_FALSE(wire::ParseJson(nested(wire::kMaxJsonDepth)).is_discarded());
  EXPECT_TRUE(wire::ParseJson(nested(wire::kMaxJsonDepth + 1)).is_discarded());
  EXPECT_TRUE(wire::ParseJson(nested(1000000)).is_discarded());
  // Brackets inside a string, even after an escaped quote, do not count toward the depth, so this
  // input parses as a one-element array.
  std::string brackets = "[\"" + std::string(1000, '[') + "\\\"{\"]";
  nlohmann::json parsed = wire::ParseJson(brackets);
  ASSERT_TRUE(parsed.is_array());
  EXPECT_EQ(parsed[0].get<std::string>(), std::string(1000, '[') + "\"{");
  // Truncated input is discarded rather than partly accepted.
  EXPECT_TRUE(wire::ParseJson("[1,").is_discarded());
}
