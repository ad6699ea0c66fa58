// tdserver's command line: every option, both value forms, and the errors.
#include <gtest/gtest.h>

#include "server/ServerOptions.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ServerOptionsTest, ParsesEveryOption) {
  srv::TServerCommandLine line;
  std::string error;
  // `--platform` "Linux64, OSX32" is split at the comma with the space dropped. `--report-version`
  // "100.7" gives major 100 and minor 7.
  ASSERT_TRUE(srv::ParseServerCommandLine({"--port", "0", "--listen=0.0.0.0", "--root", "/tmp/x", "--platform",
                                           "Linux64, OSX32", "--password", "pw", "--report-version", "100.7",
                                           "--test-close-on-setname"},
                                          &line, &error))
      << error;
  EXPECT_EQ(line.Port, 0);
  EXPECT_EQ(line.Listen, "0.0.0.0");
  EXPECT_EQ(line.Root, "/tmp/x");
  EXPECT_EQ(line.Platforms, (std::vector<std::string>{"Linux64", "OSX32"}));
  EXPECT_TRUE(line.HavePassword);
  EXPECT_EQ(line.Password, "pw");
  EXPECT_EQ(line.MajorVersion, 100);
  EXPECT_EQ(line.MinorVersion, 7);
  EXPECT_TRUE(line.CloseOnSetName);

  srv::TServerCommandLine defaults;
  ASSERT_TRUE(srv::ParseServerCommandLine({}, &defaults, &error));
  EXPECT_EQ(defaults.Port, 64211);
  EXPECT_EQ(defaults.Listen, "127.0.0.1");
  EXPECT_EQ(defaults.MajorVersion, 101);
  EXPECT_EQ(defaults.MinorVersion, 133);
  EXPECT_FALSE(defaults.HavePassword);
}

TEST(ServerOptionsTest, RefusesBadCommandLines) {
  // The cases are: a missing value, a port above 65535, a negative port, trailing junk, a version
  // with no minor part, a non-numeric version, a platform list of empty names, an unknown option,
  // a value given to `--help` and an empty root. Each must fail with a non-empty error.
  const std::vector<std::vector<std::string>> bad = {
      {"--port"},           {"--port", "70000"},         {"--port", "-1"},     {"--port", "12x"},
      {"--report-version", "101"}, {"--report-version", "a.b"}, {"--platform", ","}, {"--what"},
      {"--help=yes"},       {"--root", ""},
  };
  for (const auto& args : bad) {
    srv::TServerCommandLine line;
    std::string error;
    EXPECT_FALSE(srv::ParseServerCommandLine(args, &line, &error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(ServerOptionsTest, FiltersAreNamedWithTheirParametersInOrder) {
  srv::TServerCommandLine line;
  std::string error;
  // The short names zlib and pc1 map to ZLibCompression and PC1. Each parameter splits at its
  // first '=', so Key=a=b gives Key "a=b", and the filters keep their given order.
  ASSERT_TRUE(srv::ParseServerCommandLine({"--filters", "zlib:CompressMoreThan=4096, PC1:Key=a=b"}, &line, &error))
      << error;
  EXPECT_EQ(DescribeFilters(line.Filters), R"({"ZLibCompression":{"CompressMoreThan":"4096"},"PC1":{"Key":"a=b"}})");
  // Parsing into the same `line` again replaces the earlier filters: only ZLibCompression remains,
  // with no parameters.
  ASSERT_TRUE(srv::ParseServerCommandLine({"--filters=ZLibCompression"}, &line, &error)) << error;
  EXPECT_EQ(DescribeFilters(line.Filters), R"({"ZLibCompression":{}})");
  srv::TServerCommandLine defaults;
  ASSERT_TRUE(srv::ParseServerCommandLine({}, &defaults, &error));
  EXPECT_TRUE(defaults.Filters.empty());

  // Each bad filter list fails with exactly this text.
  const struct {
    const char* value;
    std::string error;
  } bad[] = {
      {"rsa", "unknown filter: \"rsa\" (zlib or pc1)"},
      {"zlib:4096", "filter parameter NAME=VALUE expected: \"4096\""},
      {"zlib:CompressMoreThan=many",
       "Filter ZLibCompression rejected setup parameter CompressMoreThan given value many. At this point the server "
       "communication is not possible due to this incompatibility."},
      {"pc1", "Filter PC1 needs setup parameter Key. At this point the server communication is not possible due to "
              "this incompatibility."},
      {"zlib,zlib", "Filter ZLibCompression is described twice. At this point the server communication is not "
                    "possible due to this incompatibility."},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.value);
    EXPECT_FALSE(srv::ParseServerCommandLine({"--filters", b.value}, &line, &error));
    EXPECT_EQ(error, b.error);
  }
  EXPECT_NE(srv::ServerUsage().find("--filters LIST"), std::string::npos);
}

TEST(ServerOptionsTest, ResolveNeedsAPasswordBeyondLoopbackAndReadsPassFiles) {
  testsupport::TempDir dir;
  std::string error;
  srv::TServerCommandLine open;
  open.Listen = "0.0.0.0";
  open.Root = dir.Sub("root");
  EXPECT_FALSE(srv::ResolveServerCommandLine(&open, &error));
  EXPECT_NE(error.find("password"), std::string::npos);

  // Only the first line of the pass file is used: "s3cret\nignored\n" gives "s3cret".
  testsupport::WriteFile(dir.Sub("pass"), "s3cret\nignored\n");
  srv::TServerCommandLine withFile;
  withFile.Listen = "0.0.0.0";
  withFile.Root = dir.Sub("root");
  withFile.PassFile = dir.Sub("pass");
  withFile.HavePassword = true;
  ASSERT_TRUE(srv::ResolveServerCommandLine(&withFile, &error)) << error;
  EXPECT_EQ(withFile.Password, "s3cret");
  // Platforms are filled in even though none were given, and `Root` is kept as given.
  EXPECT_FALSE(withFile.Platforms.empty());
  EXPECT_EQ(withFile.Root, dir.Sub("root"));

  srv::TServerCommandLine missing;
  missing.PassFile = dir.Sub("nothing");
  missing.HavePassword = true;
  missing.Root = dir.Sub("root");
  // A pass file that does not exist makes resolving fail.
  EXPECT_FALSE(srv::ResolveServerCommandLine(&missing, &error));
}

}  // namespace
