// Filter descriptions and the refusals of filters that cannot be set up,
// with their exact texts.
#include <gtest/gtest.h>

#include "FilterTestSupport.h"
#include "transport/Filters.h"

namespace {

// The closing sentence shared by every parameter refusal below.
const std::string kIncompatible =
    ". At this point the server communication is not possible due to this incompatibility.";

TEST(FilterSetup, DescriptionKeepsOrderAndReadsNullAsDefault) {
  FilterList list;
  std::string error;
  ASSERT_TRUE(ParseFilterDescription(R"({"PC1":{"Key":"k"},"ZLibCompression":{"CompressMoreThan":null}})", &list,
                                     &error))
      << error;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "PC1");
  EXPECT_EQ(list[1].id, "ZLibCompression");
  // A null value stays an empty optional rather than a string, and building the stack reads it as
  // the default.
  EXPECT_FALSE(list[1].params[0].second.has_value());
  FilterStack stack;
  ASSERT_TRUE(BuildFilterStack(list, &stack, &error)) << error;
  // The effective description names every value in use, in the same order.
  EXPECT_EQ(DescribeFilters(stack.effective), R"({"PC1":{"Key":"k"},"ZLibCompression":{"CompressMoreThan":"1024"}})");
  EXPECT_TRUE(stack.compress);
  EXPECT_EQ(stack.compressMoreThan, 1024u);
  // PC1 first: it enciphers before compression, and is undone after inflating.
  EXPECT_EQ(stack.encodeBefore.size(), 1u);
  EXPECT_EQ(stack.encodeAfter.size(), 0u);
  EXPECT_EQ(stack.decodeBefore.size(), 1u);
  // A filter given as null has no parameters.
  ASSERT_TRUE(ParseFilterDescription(R"({"ZLibCompression":null})", &list, &error));
  EXPECT_TRUE(list[0].params.empty());
}

// Covers unregistered names wherever they stand, thresholds that are words, negative, too large or
// JSON numbers, unknown parameters, PC1 keys too long, empty, missing or null, and JSON that is
// not an object or nests too deep.
TEST(FilterSetup, RefusalTexts) {
  const struct {
    const char* description;
    std::string error;
  } cases[] = {
      {R"({"RSA":{}})", "Communication filter RSA is not registered. Filter class needs to be registered in order to "
                        "communicate with the server."},
      {R"({"ZLibCompression":{},"Blowfish":{"Key":"x"}})",
       "Communication filter Blowfish is not registered. Filter class needs to be registered in order to "
       "communicate with the server."},
      {R"({"ZLibCompression":{"CompressMoreThan":"lots"}})",
       "Filter ZLibCompression rejected setup parameter CompressMoreThan given value lots" + kIncompatible},
      {R"({"ZLibCompression":{"CompressMoreThan":"-1"}})",
       "Filter ZLibCompression rejected setup parameter CompressMoreThan given value -1" + kIncompatible},
      {R"({"ZLibCompression":{"CompressMoreThan":"99999999999"}})",
       "Filter ZLibCompression rejected setup parameter CompressMoreThan given value 99999999999" + kIncompatible},
      {R"({"ZLibCompression":{"Level":"9"}})",
       "Filter ZLibCompression rejected setup parameter Level given value 9" + kIncompatible},
      {R"({"ZLibCompression":{"CompressMoreThan":4096}})",
       "Filter ZLibCompression rejected setup parameter CompressMoreThan given value 4096" + kIncompatible},
      {R"({"PC1":{"Key":"0123456789abcdefX"}})",
       "Filter PC1 rejected setup parameter Key given value 0123456789abcdefX" + kIncompatible},
      {R"({"PC1":{"Key":""}})", "Filter PC1 rejected setup parameter Key given value " + kIncompatible},
      {R"({"PC1":{}})", "Filter PC1 needs setup parameter Key" + kIncompatible},
      {R"({"PC1":{"Key":null}})", "Filter PC1 needs setup parameter Key" + kIncompatible},
      {R"({"PC1":{"Key":"k","Mode":"cbc"}})", "Filter PC1 rejected setup parameter Mode given value cbc" + kIncompatible},
      {R"([1,2])", "The filter description is not a JSON object"},
      {R"({"PC1":[]})", "The parameters of filter PC1 are not an object"},
      {R"({"PC1":{"Key":{"a":{"b":1}}}})", "The filter description is not a JSON object"},  // nests too deep
      {"{\"PC1\":", "The filter description is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    FilterList list;
    FilterStack stack;
    std::string error;
    // Building runs only after a successful parse, so error holds the text of whichever stage
    // failed first.
    const bool ok = ParseFilterDescription(c.description, &list, &error) && BuildFilterStack(list, &stack, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
  }
}

// The 17-byte key is refused in RefusalTexts and the 16-byte one is accepted here, so sixteen is
// the limit.
TEST(FilterSetup, PC1KeysUpToSixteenBytesArePaddedWithSpaces) {
  FilterStack stack = StackOf(R"({"PC1":{"Key":"abc"}})");
  std::string data = "payload";
  // Apply changes the buffer in place, and the decoding side with the same key restores it.
  stack.encodeBefore[0]->Apply(reinterpret_cast<unsigned char*>(data.data()), data.size());
  EXPECT_EQ(data, PC1("abc" + std::string(13, ' '), "payload"));
  stack.decodeBefore[0]->Apply(reinterpret_cast<unsigned char*>(data.data()), data.size());
  EXPECT_EQ(data, "payload");
  StackOf(R"({"PC1":{"Key":"0123456789abcdef"}})");  // sixteen bytes: accepted
}

}  // namespace
