// TRAClient's transfer calls that the command line does not reach, against
// tdserver's file methods (in this process, on 127.0.0.1): filters and their
// modes, the operation codes of upload modes, the virtual file provider, and
// the removal callback's questions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "client/RAClientBase.h"
#include "tests/e2e_transfer/TransferTestSupport.h"
#include "tests/proxy/LoopbackFixture.h"

namespace transfertest {
namespace {

using testsupport::ReadFile;

// Answers by name; records what it was asked and the flags it handed out.
class TableFilter : public IFileIteration {
 public:
  std::map<std::string, std::pair<int32_t, int32_t>> answers;  // name -> (code, flags)
  std::vector<std::string> asked;
  int32_t Accept(const std::string&, const std::string& Name, bool, int32_t& Flags) override {
    asked.push_back(Name);
    auto it = answers.find(Name);
    if (it == answers.end()) return acceptcode::kTake;
    Flags = it->second.second;
    return it->second.first;
  }
};

// Files held in memory; OpenFile fails for names in refuse.
class MemoryFiles : public IVirtualFile {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::string> refuse;
  int batches = 0;
  int32_t OpenFile(const std::string& FileName, uint16_t, int32_t) override {
    for (const std::string& r : refuse)
      if (FileName.find(r) != std::string::npos) return -1;
    open_ = &files[FileName];
    pos_ = 0;
    return 7;
  }
  void CloseFile(int32_t) override { open_ = nullptr; }
  int32_t ReadFile(int32_t Handle, void* Buffer, int32_t Count) override {
    if (Handle != 7 || !open_) return -1;
    int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(Count), open_->size() - pos_));
    std::memcpy(Buffer, open_->data() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return n;
  }
  int32_t WriteFile(int32_t, const void*, int32_t) override { return -1; }
  int32_t SeekFile(int32_t Handle, int32_t Offset, uint8_t Origin) override {
    if (Handle != 7 || !open_) return -1;
    size_t base = Origin == 0 ? 0 : Origin == 1 ? pos_ : open_->size();
    pos_ = base + static_cast<size_t>(Offset);
    return static_cast<int32_t>(pos_);
  }
  void FlushFile(int32_t) override {}
  void QueryFileInfo(const std::string& Path, int32_t& FileDate, int32_t& Size) override {
    Size = static_cast<int32_t>(files[Path].size());
    FileDate = (44 << 25) | (3 << 21) | (15 << 16) | (12 << 11) | (30 << 5) | 10;  // 2024-03-15 12:30:20
  }
  void BeginBatch() override { ++batches; }
  void EndBatch() override {}

 private:
  std::string* open_ = nullptr;
  size_t pos_ = 0;
};

class Deletions : public IFileListener {
 public:
  bool Overwrite(const std::string&, TDateTime, int64_t, TDateTime, int64_t) override { return true; }
  void PreCopy(const std::string&, const std::string&, const std::string&, int64_t) override {}
  int32_t BytesCopied(const std::string&, const std::string&, const std::string&, int64_t, int64_t,
                      TStream*) override {
    return copycode::kGoOnQuietly;
  }
  bool ContinueOnError(const std::string&, const std::string&) override { return false; }
  void Deleted(const std::string& Dir, const std::string& Name) override { deleted.push_back(Dir + "|" + Name); }
  std::vector<std::string> deleted;
};

class ClientCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFileMethods(table_, scratch_.path());
    server_ = std::make_unique<testsupport::LoopbackServer>(table_);
  }
  void Connect(IVirtualFileRef vfs = nullptr) {
    client_ = LoopbackClient("calls", server_->Port(), local_.Sub("sysroot"), std::move(vfs));
    ASSERT_TRUE(client_->Connect(nullptr)) << client_->GetLastError();
  }
  void TearDown() override { client_.reset(); }

  testsupport::TempDir scratch_;
  testsupport::TempDir local_;
  MethodTable table_;
  std::unique_ptr<testsupport::LoopbackServer> server_;
  std::unique_ptr<TRAClient> client_;
};

TEST_F(ClientCallsTest, PutFilesFilterSkipsStopsAndSetsModes) {
  MakeFile(local_.Sub("src/run.sh"), "#!/bin/sh\n", 1700000000);
  MakeFile(local_.Sub("src/skip.txt"), "s", 1700000000);
  MakeFile(local_.Sub("src/stop/a.txt"), "a", 1700000000);
  MakeFile(local_.Sub("src/stop/b.txt"), "b", 1700000000);
  Connect();
  auto filter = std::make_shared<TableFilter>();
  filter->answers = {{"run.sh", {acceptcode::kTake, 5}},
                     {"skip.txt", {acceptcode::kSkip, 0}},
                     {"a.txt", {acceptcode::kStopDir, 0}},
                     {"b.txt", {acceptcode::kStopDir, 0}}};
  ASSERT_TRUE(client_->PutFiles("out", local_.Sub("src"), true, filter, nullptr)) << client_->GetLastError();
  // The filter's stop ends only the folder "stop"; the parent's walk goes on.
  EXPECT_EQ(FilesBelow(scratch_.Sub("out")), std::vector<std::string>{"run.sh"});
  EXPECT_EQ(ReadFile(scratch_.Sub("out/run.sh")), "#!/bin/sh\n");
  EXPECT_EQ(filter->asked.size(), 4u);  // run.sh, skip.txt, stop, and one of stop's files
}

TEST_F(ClientCallsTest, ModeCodesJoinTheErrorNumbers) {
  MakeFile(local_.Sub("tool"), "bin", 1700000000);
  Connect();
  // The server refuses a place outside its scratch folder: its code OR 0x800.
  EXPECT_FALSE(client_->PutFile("..\\..\\escape", local_.Sub("tool"), 3, "", nullptr));
  EXPECT_EQ(client_->GetLastErrNo() & 0xFF00, 0x800) << client_->GetLastError();
  EXPECT_NE(client_->GetLastErrNo() & 0xFF, 0);
  // A missing single file is number 4 whatever the mode.
  EXPECT_FALSE(client_->PutFile(local_.Sub("none"), 2, "", nullptr));
  EXPECT_EQ(client_->GetLastErrNo(), 4);
}

TEST_F(ClientCallsTest, VirtualFilesAreReadThroughTheProvider) {
  MakeFile(local_.Sub("v/a.txt"), "on disk", 1700000000);
  MakeFile(local_.Sub("v/bad.txt"), "on disk", 1700000000);
  auto vfs = std::make_shared<MemoryFiles>();
  vfs->files[local_.Sub("v/a.txt")] = "from the provider";
  vfs->refuse = {"bad.txt"};
  Connect(vfs);
  ASSERT_TRUE(client_->PutFile("up", local_.Sub("v/a.txt"), 0, "", nullptr)) << client_->GetLastError();
  EXPECT_EQ(ReadFile(scratch_.Sub("up/a.txt")), "from the provider");
  EXPECT_EQ(MtimeSec(scratch_.Sub("up/a.txt")) % 60, 20);  // the provider's packed time
  EXPECT_GE(vfs->batches, 1);
  // A source the provider cannot open: the mode's code OR 9.
  EXPECT_FALSE(client_->PutFile("up", local_.Sub("v/bad.txt"), 3, "", nullptr));
  EXPECT_EQ(client_->GetLastErrNo(), 0x809) << client_->GetLastError();
}

TEST_F(ClientCallsTest, RemoteRemovalAsksTheFilterAndReportsDeletions) {
  MakeFile(scratch_.Sub("r/keep.o"), "k", 1700000000);
  MakeFile(scratch_.Sub("r/go.o"), "g", 1700000000);
  MakeFile(scratch_.Sub("r/sub/x.o"), "x", 1700000000);
  Connect();
  auto filter = std::make_shared<TableFilter>();
  filter->answers = {{"keep.o", {acceptcode::kSkip, 0}}};
  auto listener = std::make_shared<Deletions>();
  ASSERT_TRUE(client_->RemoveRemoteFiles("r", true, filter, listener)) << client_->GetLastError();
  EXPECT_EQ(FilesBelow(scratch_.Sub("r")), std::vector<std::string>{"keep.o"});
  EXPECT_EQ(listener->deleted.size(), 3u);  // go.o, sub\x.o and the folder sub
  // Without a filter every question is answered 4 (take all, ask no more).
  ASSERT_TRUE(client_->RemoveRemoteFiles("r", true, nullptr, listener)) << client_->GetLastError();
  EXPECT_TRUE(FilesBelow(scratch_.Sub("r")).empty());
  // A single remote file, and a file that is not there.
  MakeFile(scratch_.Sub("one.o"), "1", 1700000000);
  EXPECT_TRUE(client_->RemoveRemoteFile("one.o", nullptr));
  EXPECT_FALSE(Exists(scratch_.Sub("one.o")));
  EXPECT_FALSE(client_->RemoveRemoteFile("one.o", nullptr));
  EXPECT_NE(client_->GetLastError(), "");
}

}  // namespace
}  // namespace transfertest
