// A callback's answer is a code; anything else is junk the caller is told of.
#include <gtest/gtest.h>

#include "transport/CallbackAnswer.h"

namespace {

using nlohmann::json;

// Strings may carry surrounding whitespace, and JSON integers count up to the int32 bounds. A
// leading plus sign, fractions, values one past the bounds, whole JSON floats, booleans, null,
// arrays and objects are junk.
TEST(CallbackAnswer, CodesAndJunk) {
  struct Case {
    json answer;
    bool isCode;
    int32_t code;
  } cases[] = {
      {json("1"), true, 1},
      {json(" 4\r\n"), true, 4},
      {json(4), true, 4},
      {json("-1"), true, -1},
      {json(-2147483648LL), true, INT32_MIN},
      {json("2147483647"), true, INT32_MAX},
      {json(""), false, 0},
      {json("  "), false, 0},
      {json("+1"), false, 0},
      {json("1a"), false, 0},
      {json("1.5"), false, 0},
      {json("2147483648"), false, 0},
      {json(4294967297LL), false, 0},
      {json(18446744073709551615ULL), false, 0},
      {json(1.0), false, 0},
      {json(true), false, 0},
      {json(nullptr), false, 0},
      {json::array({1}), false, 0},
      {json::object(), false, 0},
  };
  for (const Case& c : cases) {
    // The 77 sentinel shows whether a refusal wrote to the code.
    int32_t code = 77;
    std::string error;
    EXPECT_EQ(ReadCallbackAnswer(c.answer, &code, &error), c.isCode) << c.answer.dump();
    if (c.isCode) {
      EXPECT_EQ(code, c.code) << c.answer.dump();
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_EQ(code, 77) << "junk leaves the code alone: " << c.answer.dump();
      EXPECT_NE(error.find("where a number was expected"), std::string::npos) << error;
    }
  }
}

TEST(CallbackAnswer, TheErrorNamesALongAnswerShortly) {
  int32_t code = 0;
  std::string error;
  // A 1000-character answer must be quoted by its start yet keep the error under 120 bytes, so the
  // quote is cut short.
  ASSERT_FALSE(ReadCallbackAnswer(json(std::string(1000, 'x')), &code, &error));
  EXPECT_NE(error.find("\"xxxx"), std::string::npos) << error;
  EXPECT_LT(error.size(), 120u) << error;
}

}  // namespace
