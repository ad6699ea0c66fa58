// Long values in pieces over 127.0.0.1 when every piece takes its producer a
// while: the reading end (the client for a download, the server for an
// upload) waits for the pieces it asked ahead, so its window grows and more
// than the next piece is asked for; the bytes arrive whole, and a download
// dropped half-read leaves the session in step.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "server/MethodTable.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"

namespace {

using testsupport::Eventually;

constexpr size_t kBuffer = 64 * 1024;   // the write buffer at both ends: pieces of a little less
constexpr int64_t kPiece = 65000;       // a piece, give or take its frame
constexpr int64_t kSize = 24 * kPiece;  // a value of two dozen pieces
constexpr int64_t kSlowMs = 20;         // each piece's wait at its producer

uint8_t PatternByte(int64_t i) { return static_cast<uint8_t>((i * 131) ^ (i >> 9)); }

// The pattern, each read of more than the one byte that looks for the end
// taking slowMs first; the bytes handed out are counted in produced.
class SlowPattern : public TStream {
 public:
  SlowPattern(int64_t size, int64_t slowMs, std::atomic<int64_t>* produced, std::atomic<int>* reads = nullptr)
      : size_(size), slowMs_(slowMs), produced_(produced), reads_(reads) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (count > 1) platform::SleepMs(slowMs_);
    if (count > 1 && reads_ && pos_ < size_) ++*reads_;
    int64_t n = std::min(count, size_ - pos_);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < n; ++i) out[i] = PatternByte(pos_ + i);
    pos_ += n;
    *produced_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }

 private:
  int64_t size_;
  int64_t slowMs_;
  std::atomic<int64_t>* produced_;
  std::atomic<int>* reads_;  // reads that produced bytes: the row's part and each piece
  int64_t pos_ = 0;
};

// Reads up to count bytes of the pattern (from position at); false at the
// first byte that breaks it.
bool ReadPattern(TStream& s, int64_t count, int64_t* at) {
  std::vector<uint8_t> chunk(50000);
  while (count > 0) {
    int64_t n = s.Read(chunk.data(), std::min<int64_t>(count, static_cast<int64_t>(chunk.size())));
    if (n <= 0) return true;
    for (int64_t i = 0; i < n; ++i) {
      if (chunk[i] != PatternByte(*at + i)) return false;
    }
    *at += n;
    count -= n;
  }
  return true;
}

// With the next piece only asked ahead, the producer is at most two pieces
// in front of the reader (the rest of the one being read and the next).
bool MoreThanTheNextPieceAsked(const std::atomic<int64_t>& produced, int64_t consumed) {
  return Eventually([&] { return produced - consumed >= 3 * kPiece; });
}

using P = MethodParam;

struct Server {
  Server() : server((Register(), table), Options()) {}
  static ServerOptions Options() {
    ServerOptions options;
    options.bufferSize = kBuffer;
    return options;
  }
  void Register() {
    table.Register("Test.SlowDownload",
                   {P{"Size", ParamKind::Int64, Dir::In}, P{"SlowMs", ParamKind::Int64, Dir::In},
                    P{"", ParamKind::Stream, Dir::Result}},
                   [this](MethodCall& c) {
                     c.SetStream(2, std::make_unique<SlowPattern>(c.Int64(0), c.Int64(1), &downloaded, &parts));
                   });
    // Reads a few pieces, sees how far the client got, reads the rest.
    table.Register("Test.WatchedUpload",
                   {P{"S", ParamKind::Stream, Dir::In}, P{"Ahead", ParamKind::Boolean, Dir::Out},
                    P{"", ParamKind::Int64, Dir::Result}},
                   [this](MethodCall& c) {
                     int64_t at = 0;
                     bool whole = ReadPattern(c.InStream(0), 4 * kPiece, &at);
                     c.SetBool(1, MoreThanTheNextPieceAsked(uploaded, at));
                     whole = whole && ReadPattern(c.InStream(0), INT64_MAX, &at);
                     c.SetInt64(2, whole ? at : -1);
                   });
  }
  RemoteProperties Properties() const { return server.Properties({{"BufferKBSize", "64"}}); }

  MethodTable table;
  std::atomic<int64_t> downloaded{0};  // by the server's result streams
  std::atomic<int> parts{0};           // of the downloads: the row's part, then one per piece
  std::atomic<int64_t> uploaded{0};    // by the client's in-streams
  testsupport::LoopbackServer server;
};

std::unique_ptr<RemoteCommand> Prepared(RemoteConnection& c, const std::string& name) {
  auto cmd = c.CreateCommand();
  cmd->SetCommandType("Skylark.ServerMethod");
  cmd->SetText(name);
  cmd->Prepare();
  return cmd;
}

TEST(PiecesAhead, ADownloadWaitingForItsPiecesAsksSeveralAheadAndMayBeDroppedHalfRead) {
  Server server;
  auto conn = RemoteConnection::Open(server.Properties());
  auto down = Prepared(*conn, "Test.SlowDownload");
  down->Parameter(0).SetInt64(kSize);
  down->Parameter(1).SetInt64(kSlowMs);
  down->Execute();
  std::unique_ptr<TStream> half = down->Parameter(2).TakeStream();
  ASSERT_TRUE(half);
  int64_t at = 0;
  ASSERT_TRUE(ReadPattern(*half, 5 * kPiece, &at));
  EXPECT_TRUE(MoreThanTheNextPieceAsked(server.downloaded, at)) << server.downloaded - at << " bytes in front";
  half.reset();  // the pieces still on the way are read and dropped

  down->Parameter(1).SetInt64(0);
  down->Execute();
  std::unique_ptr<TStream> whole = down->Parameter(2).TakeStream();
  at = 0;
  EXPECT_TRUE(ReadPattern(*whole, INT64_MAX, &at));
  EXPECT_EQ(at, kSize);
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// A stream told its value's size asks for no piece past the end, however
// wide its window grew: each more_blob request the client wrote fetched a
// piece. Not told, the window's requests may run past it.
TEST(PiecesAhead, AStreamToldItsSizeAsksNothingPastTheEnd) {
  for (bool told : {true, false}) {
    SCOPED_TRACE(told ? "size told" : "size unknown");
    Server server;
    std::string written;
    auto conn = server.server.Connect(&written);
    auto down = Prepared(*conn, "Test.SlowDownload");
    down->Parameter(0).SetInt64(kSize);
    down->Parameter(1).SetInt64(kSlowMs);
    down->Execute();
    std::unique_ptr<TStream> whole = down->Parameter(2).TakeStream(told ? kSize : -1);
    int64_t at = 0;
    EXPECT_TRUE(ReadPattern(*whole, INT64_MAX, &at));
    EXPECT_EQ(at, kSize);
    whole.reset();
    conn->Close();
    const size_t requests = Count(written, "\"more_blob\"");
    const size_t pieces = static_cast<size_t>(server.parts - 1);
    if (told) EXPECT_EQ(requests, pieces);
    else EXPECT_GT(requests, pieces);
  }
}

TEST(PiecesAhead, AnUploadWaitedForAtTheServerIsAskedSeveralPiecesAheadAndArrivesWhole) {
  Server server;
  auto conn = RemoteConnection::Open(server.Properties());
  auto up = Prepared(*conn, "Test.WatchedUpload");
  for (int64_t size : {kSize, kSize - 7}) {
    server.uploaded = 0;
    SlowPattern source(size, kSlowMs, &server.uploaded);
    up->Parameter(0).SetStream(&source, false);
    up->Execute();
    EXPECT_TRUE(up->Parameter(1).GetBoolean()) << size;
    EXPECT_EQ(up->Parameter(2).GetInt64(), size);
  }
}

}  // namespace
