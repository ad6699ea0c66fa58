// The reader's token rules, answer starts, error answers and error texts.
#include <gtest/gtest.h>

#include "ScriptChannel.h"
#include "tests/support/CatchRemote.h"
#include "transport/MessageReader.h"
#include "transport/RemoteError.h"

namespace {

// Each test gets a scripted channel, delivered chunk bytes at a time, and a reader over it.
struct Fixture {
  explicit Fixture(std::string in, size_t chunk = SIZE_MAX) : channel(std::move(in), chunk), reader(channel, 4096) {}
  ScriptChannel channel;
  MessageReader reader;
};

using testsupport::CatchRemote;

TEST(MessageReader, BlanksBetweenTokensAreSkipped) {
  // The unknown escape \x yields the x itself and \/ the slash, so the string reads back as
  // "P€q/x".
  Fixture f(" \t{\r\n\"result\" :\t[7 ,\n\"P\\u20acq\\/\\x\"  ,3]}");
  f.reader.ReadResultStart();
  f.reader.Expect(Token::ArrayStart);
  EXPECT_EQ(f.reader.ReadInt64(), 7);
  f.reader.Expect(Token::ValueSeparator);
  EXPECT_EQ(f.reader.ReadString(), u"P\u20ACq/x");
  f.reader.Expect(Token::ValueSeparator);
  EXPECT_EQ(f.reader.ReadInt32(), 3);
  // Two calls, one per open container: the first consumes the "]" and the second the "}".
  f.reader.SkipToEnd();
  f.reader.SkipToEnd();
  EXPECT_EQ(f.channel.Unread(), 0u);
}

TEST(MessageReader, NumbersAreReadInPlace) {
  {
    Fixture f("[]");
    f.reader.Expect(Token::ArrayStart);
    EXPECT_EQ(f.reader.ReadInt64(), 0);  // "]" reads as 0 and stays
    EXPECT_EQ(f.reader.NextToken(), Token::ArrayEnd);
  }
  {
    Fixture f("[ 5]");
    f.reader.Expect(Token::ArrayStart);
    // A number is read where the reader stands, without skipping blanks, so the blank before 5 is
    // the unexpected byte at position 1.
    RemoteError e = CatchRemote([&] { f.reader.ReadInt64(); });
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(std::string(e.what()), "Unexpected byte at position:  1\n[ 5]");
  }
  {
    Fixture f("-9223372036854775808,+12.5e3,99999999999999999999]");
    EXPECT_EQ(f.reader.ReadInt64(), INT64_MIN);
    f.reader.Expect(Token::ValueSeparator);
    // Only the integer part 12 is kept, yet the fraction and exponent are consumed, since the
    // separator is expected next; the twenty-digit number then overflows into code 2.
    EXPECT_EQ(f.reader.ReadInt64(), 12);
    f.reader.Expect(Token::ValueSeparator);
    EXPECT_EQ(CatchRemote([&] { f.reader.ReadInt64(); }).Code(), 2);
  }
  {
    Fixture f("-524267  ,ab");
    // The blanks and the comma after the count are consumed with it, leaving the raw bytes next.
    EXPECT_EQ(f.reader.ReadBlockCount(), -524267);
    std::string raw;
    f.reader.ReadRaw(2, &raw);
    EXPECT_EQ(raw, "ab");
  }
}

TEST(MessageReader, ErrorAnswers) {
  {
    Fixture f("{\"error\":{\"name\":\"E\",\"code\":7,\"message\":\"M\"}NEXT");
    RemoteError e = CatchRemote([&] { f.reader.ReadResultStart(); });
    // The code and message come from the answer, while the type name is "TRMXError" and not the
    // answer's "E".
    EXPECT_EQ(e.Code(), 7);
    EXPECT_EQ(std::string(e.what()), "M");
    EXPECT_EQ(e.TypeName(), "TRMXError");
    EXPECT_EQ(f.channel.Unread(), 0u);
    std::string rest;
    f.reader.ReadRaw(4, &rest);  // positioned right after the inner "}"
    EXPECT_EQ(rest, "NEXT");
  }
  {
    // With neither code nor message the error falls back to code 2 and "unknown error".
    Fixture f("{\"error\":{\"name\":\"E\"}");
    RemoteError e = CatchRemote([&] { f.reader.ReadResultStart(); });
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(std::string(e.what()), "unknown error");
  }
  {
    // A nested "error" object, including a "}" inside a string, is skipped, and the lone byte E9
    // of the message comes out as the two bytes C3 A9.
    Fixture f("{\"error\":{\"error\":{\"x\":[1,\"}\"]},\"message\":\"\xE9\"}");
    RemoteError e = CatchRemote([&] { f.reader.ReadResultStart(); });
    EXPECT_EQ(std::string(e.what()), "\xC3\xA9");
  }
}

TEST(MessageReader, ReaderErrorTexts) {
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"x", "Expected:  '{' found:  'Unknown' at position:  0\nx"},
      {"{\"rest\":1}", "Expected:  '\"result\" at position:  8\n{\"rest\":1}"},
      {"{\"eror\":1}", "Expected:  '\"error\" at position:  8\n{\"eror\":1}"},
      {"{\"result\"[", "Expected:  ':' found:  '[' at position:  9\n{\"result\"["},
      {"\x01{", "Expected:  '{' found:  'Unknown' at position:  0\n#1{"},
  };
  // The control byte 01 of the last case is shown in the quoted input as "#1".
  for (const auto& c : cases) {
    Fixture f(c.input);
    RemoteError e = CatchRemote([&] { f.reader.ReadResultStart(); });
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  // A broken literal fails where it stops matching, here at position 3.
  Fixture lit("trux");
  RemoteError e = CatchRemote([&] { lit.reader.ReadBool(); });
  EXPECT_EQ(std::string(e.what()), "Expected:  'true at position:  3\ntrux");
  // An exhausted channel is code 1, distinct from the syntax errors of code 2.
  Fixture empty("");
  e = CatchRemote([&] { empty.reader.NextToken(); });
  EXPECT_EQ(e.Code(), 1);
  EXPECT_EQ(std::string(e.what()), "Read error");
}

TEST(MessageReader, HeaderBlocksBeforeTheAnswer) {
  // The block declares 12 bytes, the nine fixed ones plus "abc", and a blank may stand between it
  // and the answer.
  std::string block = Bytes({0xB7, 0, 0, 0, 12, 0, 0, 0, 1, 'a', 'b', 'c'});
  Fixture f(block + " {\"result\":[]}");
  f.reader.ReadResultStart();
  f.reader.Expect(Token::ArrayStart);
  f.reader.Expect(Token::ArrayEnd);

  // Ending in four zero bytes instead of 0,0,0,1, the block is refused with
  // UnsupportedStreamingError rather than skipped.
  Fixture unsupported(Bytes({0xB7, 0, 0, 0, 9, 0, 0, 0, 0}) + "{\"result\":[]}");
  try {
    unsupported.reader.ReadResultStart();
    FAIL();
  } catch (const UnsupportedStreamingError& e) {
    EXPECT_EQ(std::string(e.what()), "Server uses unsupported streaming protocol");
    EXPECT_EQ(e.TypeName(), "Exception");
  }
}

TEST(MessageReader, RawBlocksCrossRefills) {
  std::string payload(10000, 'p');
  // Chunks of 7 bytes make the 10000-byte block arrive across many reads.
  Fixture f("[10000," + payload + "]", 7);
  f.reader.Expect(Token::ArrayStart);
  size_t n = static_cast<size_t>(f.reader.ReadBlockCount());
  std::string got;
  f.reader.ReadRaw(n, &got);
  EXPECT_EQ(got, payload);
  EXPECT_EQ(f.reader.NextToken(), Token::ArrayEnd);
}

TEST(MessageReader, SkipToEndCountsNestingAndSkipsStrings) {
  // The "]}" inside the string must not count as closers, or the skip would stop inside "a" and
  // the separator would not come next.
  Fixture f("{\"a\":[{\"b\":\"]}\"}],\"c\":{}} ,");
  f.reader.Expect(Token::ObjectStart);
  f.reader.SkipToEnd();
  EXPECT_EQ(f.reader.NextToken(), Token::ValueSeparator);
}

TEST(MessageReader, KeysMapToCodes) {
  // Keys match case-sensitively: "Result" is not "result" and maps to Other.
  EXPECT_EQ(MessageCodeOf("result"), MessageCode::Result);
  EXPECT_EQ(MessageCodeOf("more_blob"), MessageCode::MoreBlob);
  EXPECT_EQ(MessageCodeOf("Result"), MessageCode::Other);
  EXPECT_EQ(MessageCodeOf("vendor_property"), MessageCode::VendorProperty);
}

}  // namespace
