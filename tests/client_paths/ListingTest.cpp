/*
 * Tests the remote-listing reader, which turns a server's flat array into a directory and its
 * entries, and the link-target check. With time stamps each entry is six fields: name, attributes,
 * day, milliseconds, size and a flag; without them it is a name and attributes. A bad answer fails
 * whole with a text, while a name unusable as a local file name only marks its own entry as
 * refused.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "client/RAListing.h"
#include "platform/FileSystem.h"

namespace {

using nlohmann::json;

// Nineteen elements are the directory plus three six-field entries. "t" in the last field sets
// NeedTranslation, while "" and "x" leave it false. Attributes 16 mark a directory, and 86399999
// ms, the last millisecond of the day, is accepted.
TEST(RAListing, ReadsEntriesWithTimeStamps) {
  json answer = json::array({"\\SDKs\\A.sdk\\usr\\lib", "libz.tbd", "32", "739000", "43200000", "1234", "t",
                             "sub", "16", "739000", "0", "0", "", "a b.h", "32", "1", "86399999", "2147483647", "x"});
  ra::TRemoteListing listing;
  std::string error;
  ASSERT_TRUE(ra::ParseRemoteListing(answer, true, &listing, &error)) << error;
  EXPECT_EQ(listing.Dir, "\\SDKs\\A.sdk\\usr\\lib");
  ASSERT_EQ(listing.Entries.size(), 3u);
  EXPECT_EQ(listing.Entries[0].Name, "libz.tbd");
  EXPECT_FALSE(listing.Entries[0].IsDirectory());
  EXPECT_EQ(listing.Entries[0].Time, (TTimeStamp{739000, 43200000}));
  EXPECT_EQ(listing.Entries[0].Size, 1234);
  EXPECT_TRUE(listing.Entries[0].NeedTranslation);
  EXPECT_TRUE(listing.Entries[1].IsDirectory());
  EXPECT_FALSE(listing.Entries[1].NeedTranslation);
  EXPECT_EQ(listing.Entries[2].Size, 2147483647);
  EXPECT_FALSE(listing.Entries[2].NeedTranslation);
}

// One large file must not fail its whole folder: sizes are 64-bit text.
TEST(RAListing, SizesPast32Bits) {
  // Sizes may come as text or as JSON integers up to INT64_MAX, and -1 is kept as it is.
  struct {
    json size;
    int64_t expected;
  } cases[] = {
      {"2147483648", 2147483648LL},        {"3221225472", 3221225472LL}, {"4294967296", 4294967296LL},
      {"9223372036854775807", INT64_MAX}, {3221225472LL, 3221225472LL}, {"-1", -1},
  };
  for (const auto& c : cases) {
    // The small entry after the big one checks that reading goes on past a large size.
    json answer = json::array({"dir", "big.bin", "32", "739000", "0", c.size, "", "small.h", "32", "739000", "0", "7", ""});
    ra::TRemoteListing listing;
    std::string error;
    ASSERT_TRUE(ra::ParseRemoteListing(answer, true, &listing, &error)) << c.size.dump() << ": " << error;
    ASSERT_EQ(listing.Entries.size(), 2u);
    EXPECT_EQ(listing.Entries[0].Size, c.expected);
    EXPECT_EQ(listing.Entries[1].Size, 7);
  }
}

// Null and an empty array both succeed with no entries. Without time stamps each entry is a name
// and attributes, and the attributes may be text or a JSON number.
TEST(RAListing, EmptyAnswersAndTwoFieldListings) {
  ra::TRemoteListing listing;
  std::string error;
  EXPECT_TRUE(ra::ParseRemoteListing(json(), true, &listing, &error));
  EXPECT_TRUE(ra::ParseRemoteListing(json::array(), true, &listing, &error));
  EXPECT_TRUE(listing.Entries.empty());
  ASSERT_TRUE(ra::ParseRemoteListing(json::array({"F\\Frameworks", "A.framework", "16", "B.framework", 16}), false,
                                     &listing, &error))
      << error;
  ASSERT_EQ(listing.Entries.size(), 2u);
  EXPECT_TRUE(listing.Entries[1].IsDirectory());
}

// A name that cannot become a local name marks its own entry only, with a
// text naming it; the good entries around it stay as they are.
TEST(RAListing, RefusesUnusableNamesPerEntry) {
  // Dot names, the empty name, names with either separator, a drive prefix or a leading backslash
  // are refused. Control characters such as newline and NUL show as "?" in the text.
  struct {
    std::string name;
    const char* mention;
  } cases[] = {
      {"..", "\"..\""},
      {".", "\".\""},
      {"", "\"\""},
      {"..\\..\\etc\\passwd", "etc"},
      {"a/b", "a/b"},
      {"C:evil", "C:evil"},
      {"\\abs", "abs"},
      {"x\ny", "x?y"},
      {std::string("nul\0inside", 10), "nul?inside"},
  };
  for (const auto& c : cases) {
    const std::string& name = c.name;
    // The answer still reads as three entries; only the middle one carries a refusal.
    const json answer = json::array({"dir", "good1", "32", "739000", "0", "1", "", name, "32", "739000", "0", "1",
                                      "", "good2", "16", "739000", "0", "0", ""});
    ra::TRemoteListing listing;
    std::string error;
    ASSERT_TRUE(ra::ParseRemoteListing(answer, true, &listing, &error)) << answer.dump() << ": " << error;
    ASSERT_EQ(listing.Entries.size(), 3u);
    EXPECT_EQ(listing.Entries[0].Refused, "");
    EXPECT_EQ(listing.Entries[2].Refused, "");
    EXPECT_TRUE(listing.Entries[2].IsDirectory());
    EXPECT_NE(listing.Entries[1].Refused.find(c.mention), std::string::npos) << listing.Entries[1].Refused;
  }
}

// Names that are ordinary on Linux and macOS hosts and folders.
TEST(RAListing, KeepsNamesThisSystemCanHold) {
  // Runs only where '/' is the path separator. These names hold colons, wildcards, and a trailing
  // dot and space, and all are kept.
  if (platform::kPathSeparator != '/') GTEST_SKIP() << "names of POSIX systems";
  for (const char* name : {"Dpkg::BuildTypes.3perl.gz", "std::vector.3.gz", ":lead", "what?.h", "<tag>|\"q\"*.txt", "trail. "}) {
    ra::TRemoteListing listing;
    std::string error;
    ASSERT_TRUE(ra::ParseRemoteListing(json::array({"dir", name, "32", "739000", "0", "1", ""}), true, &listing,
                                       &error));
    EXPECT_EQ(listing.Entries.at(0).Refused, "") << name;
  }
}

// Each answer is refused as a whole, with a text naming the bad part.
TEST(RAListing, RefusesMalformedAnswers) {
  // Builds a one-entry time-stamped answer around a given name and size.
  auto entry = [](json name, json size = "1") { return json::array({"dir", name, "32", "739000", "0", size, ""}); };
  struct {
    json answer;
    const char* mention;
  } cases[] = {
      {entry(5), "5"},
      {entry("big", "9223372036854775808"), "big"},  // past 64 bits
      {entry("neg", "-2"), "neg"},                   // -1 (unknown) is the only negative size
      {entry("huge", 18446744073709551615u), "huge"},
      {entry("junk", "12abc"), "junk"},
      {entry("empty", ""), "empty"},
      {json::array({"dir", "a", "32", "739000"}), "whole entries"},
      {json::array({5, "a", "32", "1", "0", "0", ""}), "directory"},
      {json::object({{"a", 1}}), "not an array"},
  };
  // The error names the entry when its name is not a string or its size is past int64, below -1,
  // the unsigned maximum, followed by letters, or empty. A truncated entry, a directory that is
  // not a string and an object answer are named by what is wrong.
  for (const auto& c : cases) {
    ra::TRemoteListing listing;
    std::string error;
    EXPECT_FALSE(ra::ParseRemoteListing(c.answer, true, &listing, &error)) << c.answer.dump();
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
  }
}

// Absolute, backslash-relative and drive-letter targets pass. An empty target, ".." segments
// climbing out, and a colon after the first path part fail.
TEST(RAListing, LinkTargets) {
  std::string error;
  for (const char* ok : {"/SDKs/A.sdk/F/Foo.framework/Versions/A/Foo", "Versions\\A\\Foo", "C:\\x\\y"}) {
    EXPECT_TRUE(ra::CheckLinkTarget(ok, &error)) << ok << ": " << error;
  }
  for (const char* bad : {"", "../../etc/passwd", "/SDKs/A.sdk/../../../etc", "a\\b:c"}) {
    EXPECT_FALSE(ra::CheckLinkTarget(bad, &error)) << bad;
  }
}

}  // namespace
