// The copy loop of a download: what it reads, writes and reports, and how
// the listener's answers and the announced size end it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ProgressCopy.h"
#include "client/RAClientBase.h"
#include "common/Stream.h"

namespace {

// Takes the first limit bytes, then fails every write.
class ShortDisk : public TMemoryStream {
 public:
  explicit ShortDisk(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    if (GetSize() + count > limit_) return 0;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  int64_t limit_;
};

struct CopyCase {
  const char* what;
  int64_t size;         // announced
  int64_t contentSize;  // what the server sends
  int64_t cap;
  std::vector<int32_t> answers;  // per report; 1 after the last; empty with no listener
  bool listener;
  // Expected:
  int64_t copied;
  int32_t code;
  bool stopped;
  bool overCap;
  std::vector<int64_t> reports;
};

TEST(ProgressCopy, AnswersSizesAndCaps) {
  using namespace copycode;
  const CopyCase cases[] = {
      {"small file", 5, 5, 0, {}, true, 5, kGoOn, false, false, {5}},
      {"one report per block while listened to", 40000, 40000, 0, {}, true, 40000, kGoOn, false, false,
       {16384, 32768, 40000}},
      {"no more reports after answer 4", 40000, 40000, 0, {kGoOnQuietly}, true, 40000, kGoOn, false, false, {16384}},
      {"answer 3 cancels", 40000, 40000, 0, {kCancelFile}, true, 16384, kCancelFile, true, false, {16384}},
      {"answer 2 stops, keeping the code", 40000, 40000, 0, {kGoOn, 2}, true, 32768, 2, true, false,
       {16384, 32768}},
      {"no listener", 40000, 40000, 0, {}, false, 40000, kGoOn, false, false, {}},
      {"an empty file is reported once", 0, 0, 0, {}, true, 0, kGoOn, false, false, {0}},
      {"nothing arrives for a non-empty file", 10, 0, 0, {}, true, 0, kCancelFile, false, false, {}},
      {"content cut short", 10, 6, 0, {}, true, 6, kGoOn, false, false, {6}},
      {"never more than announced", 5, 10, 0, {}, true, 5, kGoOn, false, false, {5}},
      {"unknown size within the cap", -1, 4, 4, {}, true, 4, kGoOn, false, false, {4}},
      {"unknown size past the cap", -1, 5, 4, {}, true, 0, kCancelFile, false, true, {}},
      // Whole blocks up to the cap are written; the one past it is not.
      {"the cap holds for unannounced content", -1, 100000, 50000, {kGoOnQuietly}, true, 49152, kGoOn, false,
       true, {16384}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream content(std::string(static_cast<size_t>(c.contentSize), 'c'));
    TMemoryStream file;
    std::vector<int64_t> reports;
    ra::TProgressReport report;
    if (c.listener)
      report = [&](int64_t copied) {
        reports.push_back(copied);
        return reports.size() <= c.answers.size() ? c.answers[reports.size() - 1] : kGoOn;
      };
    const ra::TCopyOutcome out = ra::CopyWithProgress(content, file, c.size, c.cap, report);
    EXPECT_EQ(out.Copied, c.copied);
    EXPECT_EQ(out.Code, c.code);
    EXPECT_EQ(out.Stopped, c.stopped);
    EXPECT_EQ(out.OverCap, c.overCap);
    EXPECT_FALSE(out.WriteFailed);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(file.GetSize(), c.copied);
  }
}

TEST(ProgressCopy, AFailedWriteEndsTheCopyUnreported) {
  TMemoryStream content(std::string(40000, 'c'));
  ShortDisk file(20000);
  int reports = 0;
  const ra::TCopyOutcome out = ra::CopyWithProgress(content, file, 40000, 0, [&](int64_t) {
    ++reports;
    return copycode::kGoOn;
  });
  EXPECT_TRUE(out.WriteFailed);
  EXPECT_EQ(out.Copied, 16384);  // the blocks the file took
  EXPECT_EQ(reports, 1);
}

}  // namespace
