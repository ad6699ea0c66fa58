// Names that are ordinary on the build host and on this system (a colon
// inside, as in perl's manual pages) are mirrored like any other.
#include "tests/e2e_transfer/TransferTestSupport.h"

namespace transfertest {
namespace {

using testsupport::Lines;

class OddNamesTest : public TransferTest {};

TEST_F(OddNamesTest, ColonNamesAreMirrored) {
  const std::string dir = data_.Sub("share/man3");
  const std::vector<std::string> names{"Dpkg::BuildTypes.3perl.gz", "a.h", "std::vector.3.gz", ":lead"};
  for (const std::string& name : names) MakeFile(dir + "/" + name, name, 1600000000);
  MakeFile(dir + "/sub::dir/inner.h", "inner", 1600000000);
  MakeProfile({"-ai=" + dir + "/**"});
  testsupport::RunResult r = Client({"-v", "p"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out).back(), "Total file(s) copied: 5 file(s)  54 bytes") << r.out;
  for (const std::string& name : names) EXPECT_EQ(testsupport::ReadFile(Cached(dir + "/" + name)), name) << name;
  EXPECT_EQ(testsupport::ReadFile(Cached(dir + "/sub::dir/inner.h")), "inner");
  EXPECT_EQ(MtimeSec(Cached(dir + "/Dpkg::BuildTypes.3perl.gz")), 1600000000);
}

}  // namespace
}  // namespace transfertest
