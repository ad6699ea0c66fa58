// Whether a cached copy is current: the same time to the millisecond and the
// same size, with the local time cut to whole seconds unless the profile's
// platform is Win32 or Win64. Checked for a named file (-g) and for a folder
// walk (where the decision is made ahead of the walk), for both kinds of
// platform.
#include "platform/FileSystem.h"
#include "tests/e2e_transfer/TransferTestSupport.h"

namespace transfertest {
namespace {

using testsupport::Lines;
using testsupport::ReadFile;

constexpr int64_t kRemoteMs = 1700000000100;  // 100 ms past a whole second
constexpr int64_t kWholeMs = 1700000000000;
const std::string kContent = "0123456789";

int64_t MtimeMs(const std::string& path) {
  platform::FileInfo info;
  return platform::GetFileInfo(path, &info) ? info.mtimeMs : -1;
}

void SetMtimeMs(const std::string& path, int64_t ms) {
  std::string error;
  ASSERT_TRUE(platform::SetFileTime(path, ms, &error)) << error;
}

enum class Change { SameSizeOtherTime, SameTimeLonger, FractionOfASecond };

struct Case {
  const char* name;
  const char* platform;
  bool walk;  // a folder walk rather than a named file
  Change change;
  bool fetched;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UpToDateTest : public TransferTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    server_ = std::make_unique<testsupport::ServerProcess>(
        std::vector<std::string>{"--root", root_.path(), "--platform", "Linux64,Win32,Win64"});
    ASSERT_TRUE(server_->ok()) << server_->startupOutput();
    dir_ = data_.Sub("sdk/inc");
    remote_ = dir_ + "/a.h";
    MakeFile(remote_, kContent, 0);
    MakeFile(dir_ + "/b.h", "other", 1600000000);
    SetMtimeMs(remote_, kRemoteMs);
    std::vector<std::string> args{"-l", "-h127.0.0.1", "-p" + std::to_string(server_->port()),
                                  std::string("-m") + GetParam().platform, "-pwsecret", "-s" + sysroot()};
    if (GetParam().walk) args.push_back("-ai=" + dir_ + "/**");
    args.push_back("p");
    testsupport::RunResult r = Client(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  testsupport::RunResult Sync() {
    if (GetParam().walk) return Client({"-v", "p"});
    return Client({"-v", "-g=" + remote_, "p"});
  }

  // The time the client gives a fetched copy: the remote time as the server
  // reports it for the platform.
  int64_t FetchedMs() const {
    const std::string platform = GetParam().platform;
    return platform == "Win32" || platform == "Win64" ? kRemoteMs : kWholeMs;
  }

  std::string dir_;
  std::string remote_;
};

TEST_P(UpToDateTest, CachedCopyIsFetchedAgainExactlyWhenItDiffers) {
  const Case& c = GetParam();
  testsupport::RunResult r = Sync();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string cached = Cached(remote_);
  ASSERT_EQ(ReadFile(cached), kContent);
  ASSERT_EQ(MtimeMs(cached), FetchedMs());

  std::string localContent = kContent;
  int64_t localMs = FetchedMs();
  switch (c.change) {
    case Change::SameSizeOtherTime:
      localMs = FetchedMs() - 3600 * 1000;
      break;
    case Change::SameTimeLonger:
      localContent += "appended";
      testsupport::WriteFile(cached, localContent);
      break;
    case Change::FractionOfASecond:
      localMs = kWholeMs + 600;
      break;
  }
  SetMtimeMs(cached, localMs);

  r = Sync();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> copying = LinesStartingWith(r.out, "Copying... ");
  if (c.fetched) {
    EXPECT_EQ(copying, std::vector<std::string>{"Copying... a.h"}) << r.out;
    EXPECT_EQ(Lines(r.out).back(), "Total file(s) copied: 1 file(s)  10 bytes");
    EXPECT_EQ(ReadFile(cached), kContent);
    EXPECT_EQ(MtimeMs(cached), FetchedMs());
  } else {
    EXPECT_TRUE(copying.empty()) << r.out;
    EXPECT_EQ(Lines(r.out).back(), "Total file(s) copied: 0 file(s)  0 bytes");
    EXPECT_EQ(ReadFile(cached), localContent);
    EXPECT_EQ(MtimeMs(cached), localMs);
  }
}

const Case kCases[] = {
    {"NamedLinuxOtherTime", "Linux64", false, Change::SameSizeOtherTime, true},
    {"NamedLinuxLonger", "Linux64", false, Change::SameTimeLonger, true},
    {"NamedLinuxFraction", "Linux64", false, Change::FractionOfASecond, false},
    {"NamedWin32Fraction", "Win32", false, Change::FractionOfASecond, true},
    {"NamedWin64OtherTime", "Win64", false, Change::SameSizeOtherTime, true},
    {"WalkLinuxOtherTime", "Linux64", true, Change::SameSizeOtherTime, true},
    {"WalkLinuxLonger", "Linux64", true, Change::SameTimeLonger, true},
    {"WalkLinuxFraction", "Linux64", true, Change::FractionOfASecond, false},
    {"WalkWin32Fraction", "Win32", true, Change::FractionOfASecond, true},
    {"WalkWin64Longer", "Win64", true, Change::SameTimeLonger, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, UpToDateTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace transfertest
