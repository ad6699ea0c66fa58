/*
 * Checks the file-name mask matcher against a table of name and mask pairs, and the filter-list
 * check, in which a null list matches everything and only the list's first mask is applied.
 */
#include <gtest/gtest.h>

#include "proxy/FilterList.h"
#include "common/FileMask.h"

namespace {

// Matching ignores case, also for ü and Ü; "?" takes exactly one character, even a multi-byte one;
// "*" takes any run, including none. Brackets hold ranges and "!" negation, an unclosed "[" is
// literal, and "*.*" needs a dot.
TEST(FileMask, MatchesTheStandardMaskRule) {
  struct {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"a.h", "*.h", true},        {"A.H", "*.h", true},         {"a.hpp", "*.h", false},
      {"a.h", "a.h", true},        {"ab.h", "a?.h", true},       {"a.h", "a?.h", false},
      {"", "*", true},             {"x", "", false},             {"", "", true},
      {"abc", "a*c", true},        {"abcbc", "a*bc", true},      {"abcbd", "a*bc", false},
      {"b.txt", "[a-c].txt", true}, {"d.txt", "[a-c].txt", false}, {"d.txt", "[!a-c].txt", true},
      {"B.txt", "[a-c].txt", true}, {"x.c", "*.[ch]", true},      {"x.o", "*.[ch]", false},
      {"[x", "[x", true},          {"ü.h", "?.h", true},         {"Ü.H", "ü.*", true},
      {"noext", "*.*", false},     {"a.b.c", "*.c", true},       {"aaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(FileMask, OnlyTheFirstMaskOfAFilterListCounts) {
  EXPECT_TRUE(MatchesFilterList("a.h", nullptr));
  EXPECT_TRUE(MatchesFilterList("a.h", nlohmann::json::array({"*.h", "*.c"})));
  EXPECT_FALSE(MatchesFilterList("a.c", nlohmann::json::array({"*.h", "*.c"})));
}

}  // namespace
