// A result stream (or long result text) whose bytes arrive partly in the row
// and the rest on the client's more_blob requests, fetched as it is read.
// Once a piece has arrived it keeps a window of pieces asked for ahead
// (PieceWindow: one at first, more while the reader waits for them), so the
// link stays busy while the caller writes; each is a request queued on the
// connection, its answer held here once read. Unless the connection sends
// nothing ahead: then a piece is asked for only when the reader needs it.
// Unless told the value's size, the stream cannot know where it ends: up to
// a window of requests may then go past the last piece; their answers are
// read and dropped. It is
// bound to the execution that produced it: once its command is executed
// again or closed, fetching fails with "Command closed or executed again".
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "transport/PiecedStream.h"
#include "transport/PieceWindow.h"
#include "transport/SentRequest.h"

struct CommandLink;  // the command and its execution count, shared with its streams
class MessageWriter;
class RemoteConnection;

class ResultBlobStream : public PiecedStream {
 public:
  ResultBlobStream(std::shared_ptr<CommandLink> link, std::string held, int32_t ordinal, int64_t blobId);
  ~ResultBlobStream() override;  // the answers still on the way are read and dropped
  // Also asks for the first pieces now, so the reader does not wait a round
  // trip for them.
  void ExpectSize(int64_t total) override;

 private:
  // A piece asked for ahead: its request waits on the connection until the
  // answer is read (by the stream, or by the connection before another
  // request), then holds the piece.
  class AskedPiece : public SentRequest {
   public:
    AskedPiece(RemoteConnection& connection, std::string buffer) : connection_(connection), bytes_(std::move(buffer)) {}
    RemoteConnection& Connection() { return connection_; }
    // The piece into piece, whose old buffer goes to spare; raises the error
    // its answer brought. True when more follow.
    bool Take(std::string* piece, std::string* spare);

   private:
    void ReadAnswer() override;
    RemoteConnection& connection_;
    std::string bytes_;
    bool more_ = false;
  };

  bool FetchPiece(std::string* piece);  // the next-piece function
  RemoteConnection& LiveConnection();   // raises when the command or connection is gone
  void RequestPiece(MessageWriter& writer);
  // Reads one more_blob answer into piece; true when more follow.
  static bool ReadPiece(RemoteConnection& connection, std::string* piece);
  // The oldest piece asked ahead, read now when it has not arrived yet.
  bool TakeAsked(RemoteConnection& connection, std::string* piece);
  // Asks for pieces until the window is asked ahead, or the pieces asked
  // (counted as large as the largest seen) reach the expected size.
  void AskAhead(RemoteConnection& connection);
  bool AskedToTheEnd() const;

  std::shared_ptr<CommandLink> link_;
  uint64_t execution_;
  int32_t ordinal_;
  int64_t blobId_;
  std::deque<std::unique_ptr<AskedPiece>> asked_;  // oldest first
  PieceWindow window_;
  std::string spare_;  // the buffer of the piece handed out before, for the next one asked
  int64_t received_ = 0;   // bytes of the value so far: held and pieces taken
  int64_t expected_ = -1;  // the value's size as announced; -1: unknown
};
