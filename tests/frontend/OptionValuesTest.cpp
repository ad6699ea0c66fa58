/*
 * Tests the parsing of option values: comma splitting that respects single and double quotes,
 * removal of one matching quote pair, semicolon-separated entries collected into a keyed set, and
 * strict signed 32-bit decimal parsing.
 */
#include "frontend/OptionValues.h"

#include <gtest/gtest.h>

namespace {

using Items = std::vector<std::string>;

TEST(SplitOptionValue, SplitsAtCommasOutsideQuotes) {
  struct Case {
    std::string value;
    Items items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,,b", {"a", "", "b"}},
      {"a,b,", {"a", "b"}},
      {",a", {"", "a"}},
      {",", {""}},
      {"app,'My Cert, Inc.'", {"app", "'My Cert, Inc.'"}},
      {"x,\"q,r\",y", {"x", "\"q,r\"", "y"}},
      {"a,'unclosed,b", {"a", "'unclosed,b"}},
      {"\r\na,b\r\nc", {"a", "b", "c"}},
      {"a\n", {"a"}},
  };
  // A trailing comma adds no empty item, yet a lone ',' yields one empty item. An unclosed quote
  // runs to the end of the value, and line breaks split like commas without leaving empty items.
  for (const auto& c : cases) EXPECT_EQ(SplitOptionValue(c.value), c.items) << "value: " << c.value;
}

TEST(Unquote, RemovesOnlyAMatchingPair) {
  EXPECT_EQ(Unquote("'My Cert'", '\''), "My Cert");
  EXPECT_EQ(Unquote("''", '\''), "");
  EXPECT_EQ(Unquote("'", '\''), "'");
  EXPECT_EQ(Unquote("'abc", '\''), "'abc");
  EXPECT_EQ(Unquote("\"abc\"", '\''), "\"abc\"");
}

TEST(SplitEntries, CutsAtSemicolonsAndDropsEmptyAndRepeatedKeys) {
  // No input gives nullptr, while inputs holding only empty entries give an empty set, so the two
  // cases can be told apart.
  EXPECT_EQ(SplitEntries({}), nullptr);
  auto empty = SplitEntries({"", ";;"});
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->empty());
  // Quotes do not protect semicolons here, unlike in SplitOptionValue. Keys compare
  // case-sensitively ('b' and 'B' are both kept), and the repeated 'a' is kept once.
  auto set = SplitEntries({"a;b;;a", "B;'c;d'"});
  ASSERT_NE(set, nullptr);
  TKeyedSet expected = {{"a", ""}, {"b", ""}, {"B", ""}, {"'c", ""}, {"d'", ""}};
  EXPECT_EQ(*set, expected);
}

TEST(StrToInt32, AcceptsSignedDecimalsInRangeOnly) {
  int32_t v = 0;
  EXPECT_TRUE(StrToInt32("42", &v));
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(StrToInt32("-7", &v));
  EXPECT_EQ(v, -7);
  EXPECT_TRUE(StrToInt32("2147483647", &v));
  EXPECT_TRUE(StrToInt32("-2147483648", &v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_TRUE(StrToInt32("000000000000012", &v));
  EXPECT_EQ(v, 12);
  // Empty, sign-only, out-of-range, hexadecimal, fractional and space-padded texts are all
  // rejected, while leading zeros are accepted.
  for (const char* bad : {"", "-", "+", "2147483648", "99999999999999999999999", "1x", " 1", "0x10", "1.5"})
    EXPECT_FALSE(StrToInt32(bad, &v)) << bad;
  EXPECT_EQ(StrToInt32Def("abc", -1), -1);
}

}  // namespace
