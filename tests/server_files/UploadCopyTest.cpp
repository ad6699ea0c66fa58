// The upload copy loop on its own: how each answer to a progress report ends
// the copy, what reaches the file, and the ends that need no client.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Stream.h"
#include "server/UploadCopy.h"

namespace {

using nlohmann::json;
using srv::TCopyEnd;

// Takes at most room bytes, then refuses.
class FullDisk : public TMemoryStream {
 public:
  explicit FullDisk(int64_t room) : room_(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    int64_t n = std::min(count, room_);
    room_ -= n;
    return TMemoryStream::Write(buffer, n);
  }

 private:
  int64_t room_;
};

TEST(UploadCopy, EachAnswerEndsTheCopyItsWay) {
  struct Case {
    const char* what;
    std::vector<json> answers;  // to the reports in turn; 1 after the last
    TCopyEnd end;
    int64_t written;
    size_t reports;
  } cases[] = {
      {"go on to the end", {}, TCopyEnd::Ended, 40000, 3},
      {"go on as a number", {1, 1, 1}, TCopyEnd::Ended, 40000, 3},
      {"quiet after the first report", {"4"}, TCopyEnd::Ended, 40000, 1},
      {"cancel after the second", {"1", "3"}, TCopyEnd::Cancelled, 32768, 2},
      {"skip stops and keeps", {"2"}, TCopyEnd::Stopped, 16384, 1},
  };
  for (const Case& c : cases) {
    TMemoryStream in(std::string(40000, 'u')), out;
    std::vector<json> reports;
    auto callback = [&](const json& total) {
      reports.push_back(total);
      return reports.size() <= c.answers.size() ? c.answers[reports.size() - 1] : json("1");
    };
    srv::TCopyResult r = srv::CopyUpload(in, out, 40000, callback);
    EXPECT_EQ(r.End, c.end) << c.what;
    EXPECT_EQ(r.Total, c.written) << c.what;
    EXPECT_EQ(out.Data().size(), static_cast<size_t>(c.written)) << c.what;
    ASSERT_EQ(reports.size(), c.reports) << c.what;
    EXPECT_EQ(reports[0], json("16384")) << c.what;  // the running total, as text
  }
  // An answer that is no code fails the copy with a text naming it.
  for (const json& junk : {json("yes"), json::array()}) {
    TMemoryStream in(std::string(40000, 'u')), out;
    auto callback = [&](const json&) { return junk; };
    EXPECT_THROW(srv::CopyUpload(in, out, 40000, callback), std::runtime_error) << junk.dump();
  }
}

TEST(UploadCopy, SizeStreamEndAndFullDisk) {
  struct Case {
    const char* what;
    std::string data;
    int64_t size;
    TCopyEnd end;
    int64_t written;
  } cases[] = {
      {"size 0 takes the stream to its end", "abc", 0, TCopyEnd::Ended, 3},
      {"size 0 and an empty stream", "", 0, TCopyEnd::Ended, 0},
      {"an unknown size takes the stream to its end", "abcdef", -1, TCopyEnd::Ended, 6},
      {"an unknown size and an empty stream", "", -1, TCopyEnd::NoData, 0},
      {"announced bytes that never come", "", 10, TCopyEnd::NoData, 0},
      {"a short stream ends early", "abc", 10, TCopyEnd::Ended, 3},
      {"a long stream is cut at size", "abcdef", 4, TCopyEnd::Ended, 4},
  };
  for (const Case& c : cases) {
    TMemoryStream in(c.data), out;
    srv::TCopyResult r = srv::CopyUpload(in, out, c.size, {});
    EXPECT_EQ(r.End, c.end) << c.what;
    EXPECT_EQ(r.Total, c.written) << c.what;
    EXPECT_EQ(out.Data(), c.data.substr(0, static_cast<size_t>(c.written))) << c.what;
  }

  TMemoryStream in(std::string(40000, 'f'));
  FullDisk disk(20000);
  srv::TCopyResult r = srv::CopyUpload(in, disk, 40000, {});
  EXPECT_EQ(r.End, TCopyEnd::WriteFailed);
}

}  // namespace
