// A header block followed at once by the answer's "{": the reader skips the
// block exactly, whatever its length and however the bytes arrive.
#include <gtest/gtest.h>

#include "ScriptChannel.h"
#include "transport/MessageReader.h"

namespace {

// Lengths up to 9 give the nine fixed bytes alone; longer ones are padded with 'h' so the block
// spans exactly length bytes, e.g. 300 gives 9 fixed plus 291 padding.
std::string HeaderBlock(uint32_t length) {
  std::string block = Bytes({0xB7, static_cast<int>(length >> 24), static_cast<int>((length >> 16) & 0xFF),
                             static_cast<int>((length >> 8) & 0xFF), static_cast<int>(length & 0xFF), 0, 0, 0, 1});
  if (length > 9) block += std::string(length - 9, 'h');
  return block;
}

TEST(HeaderBlock, SkippedExactlyWhenTheAnswerFollowsWithoutABlank) {
  // Lengths 0, 5 and 9 produce only the nine fixed bytes, 10 to 13 add one to four padding bytes,
  // and chunk 1 hands the reader a single byte per read.
  for (uint32_t length : {0u, 5u, 9u, 10u, 11u, 12u, 13u, 300u}) {
    for (size_t chunk : {size_t{1}, size_t{7}, SIZE_MAX}) {
      SCOPED_TRACE("length " + std::to_string(length) + ", chunk " + std::to_string(chunk));
      ScriptChannel channel(HeaderBlock(length) + "{\"result\":[42]}", chunk);
      MessageReader reader(channel, 4096);
      reader.ReadResultStart();
      reader.Expect(Token::ArrayStart);
      EXPECT_EQ(reader.ReadInt32(), 42);
      reader.Expect(Token::ArrayEnd);
      reader.SkipToEnd();
      // Nothing may be left unread, so the block was skipped neither short nor long.
      EXPECT_EQ(channel.Unread(), 0u);
    }
  }
}

// Back-to-back blocks are each skipped before the "{" of the answer is looked for.
TEST(HeaderBlock, TwoBlocksInARowBeforeTheAnswer) {
  ScriptChannel channel(HeaderBlock(10) + HeaderBlock(12) + "{\"result\":[7]}");
  MessageReader reader(channel, 4096);
  reader.ReadResultStart();
  reader.Expect(Token::ArrayStart);
  EXPECT_EQ(reader.ReadInt32(), 7);
}

}  // namespace
