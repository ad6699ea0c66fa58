// The reports of an upload as tdserver sends them: the folder is told
// without waiting for the listener's answer, so the file is written while the
// client still handles that report, and its answer arrives with the next
// one's. An error in that answer fails the upload as it always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "client/RAClientBase.h"
#include "tests/e2e_transfer/TransferTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

namespace transfertest {
namespace {

using testsupport::Eventually;

// Takes every file; runs onPreCopy as each file's content starts and keeps
// the failures it was told of.
class Listener : public IFileListener {
 public:
  bool Overwrite(const std::string&, TDateTime, int64_t, TDateTime, int64_t) override { return true; }
  void PreCopy(const std::string&, const std::string&, const std::string&, int64_t) override {
    if (onPreCopy) onPreCopy();
  }
  int32_t BytesCopied(const std::string&, const std::string&, const std::string&, int64_t, int64_t,
                      TStream*) override {
    ++reports;
    return copycode::kGoOnQuietly;
  }
  bool ContinueOnError(const std::string&, const std::string&) override { return false; }
  void Deleted(const std::string&, const std::string&) override {}
  std::function<void()> onPreCopy;
  int reports = 0;
};

class UploadReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFileMethods(table_, scratch_.path());
    server_ = std::make_unique<testsupport::LoopbackServer>(table_);
    client_ = LoopbackClient("reports", server_->Port(), local_.Sub("sysroot"));
    ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
    MakeFile(source_, content_, 1700000000);
  }
  void TearDown() override { client_.reset(); }
  std::string Uploaded() const { return scratch_.Sub("up/small.h"); }

  testsupport::TempDir scratch_;
  testsupport::TempDir local_;
  MethodTable table_;
  std::unique_ptr<testsupport::LoopbackServer> server_;
  std::unique_ptr<TRAClient> client_;
  const std::string source_ = local_.Sub("src/small.h");
  const std::string content_ = std::string(3000, 'c');
};

TEST_F(UploadReportsTest, TheFileIsWrittenWhileTheListenerHearsOfItsFolder) {
  auto listener = std::make_shared<Listener>();
  bool written = false;
  listener->onPreCopy = [&] {
    written = Eventually([&] {
      return std::filesystem::exists(Uploaded()) && std::filesystem::file_size(Uploaded()) == content_.size();
    });
  };
  ASSERT_TRUE(client_->PutFile("up", source_, 0, "", listener)) << client_->GetLastError();
  EXPECT_TRUE(written);
  EXPECT_EQ(listener->reports, 1);
  EXPECT_EQ(testsupport::ReadFile(Uploaded()), content_);
  EXPECT_EQ(MtimeSec(Uploaded()), 1700000000);
}

TEST_F(UploadReportsTest, AListenerThatFailsOnTheFolderFailsTheUploadAndLeavesNoFile) {
  auto listener = std::make_shared<Listener>();
  listener->onPreCopy = [] { throw std::runtime_error("no folder today"); };
  EXPECT_FALSE(client_->PutFile("up", source_, 0, "", listener));
  EXPECT_NE(client_->GetLastError().find("no folder today"), std::string::npos) << client_->GetLastError();
  EXPECT_FALSE(std::filesystem::exists(Uploaded()));
  // The session is in step: the same upload goes through.
  listener->onPreCopy = nullptr;
  ASSERT_TRUE(client_->PutFile("up", source_, 0, "", listener)) << client_->GetLastError();
  EXPECT_EQ(testsupport::ReadFile(Uploaded()), content_);
}

}  // namespace
}  // namespace transfertest
