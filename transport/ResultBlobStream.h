// A result stream (or long result text) whose bytes arrive partly in the row
// and the rest on the client's more_blob requests, fetched as it is read.
// Once it has fetched a piece it asks for the next one before handing the
// current one out, so the server reads while the caller writes (unless the
// connection sends nothing ahead). It is bound
// to the execution that produced it: once its command is executed again or
// closed, fetching fails with "Command closed or executed again".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/PiecedStream.h"
#include "transport/SentRequest.h"

struct CommandLink;  // the command and its execution count, shared with its streams
class RemoteConnection;

class ResultBlobStream : public PiecedStream, private SentRequest {
 public:
  ResultBlobStream(std::shared_ptr<CommandLink> link, std::string held, int32_t ordinal, int64_t blobId);
  ~ResultBlobStream() override;  // an answer still on the way is read and dropped

 private:
  bool FetchPiece(std::string* piece);  // the next-piece function
  RemoteConnection& LiveConnection();   // raises when the command or connection is gone
  void RequestPiece(RemoteConnection& connection);
  // Reads one more_blob answer into piece; true when more follow.
  static bool ReadPiece(RemoteConnection& connection, std::string* piece);
  void ReadAnswer() override;  // the next piece, asked for ahead

  std::shared_ptr<CommandLink> link_;
  uint64_t execution_;
  int32_t ordinal_;
  int64_t blobId_;
  // The next piece, asked for ahead.
  RemoteConnection* aheadConnection_ = nullptr;  // set while asked
  std::string ahead_;
  bool aheadMore_ = false;
};
