#include "transport/ResultBlobStream.h"

#include <algorithm>
#include <exception>

#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"
#include "transport/WireMessages.h"

ResultBlobStream::ResultBlobStream(std::shared_ptr<CommandLink> link, std::string held, int32_t ordinal,
                                   int64_t blobId)
    : PiecedStream(std::move(held), true, [this](std::string* piece) { return FetchPiece(piece); }),
      link_(std::move(link)), execution_(link_->execution), ordinal_(ordinal), blobId_(blobId) {}

ResultBlobStream::~ResultBlobStream() {
  if (!InFlight() || !aheadConnection_) return;
  try {
    aheadConnection_->ReadAnswersThrough(this);
  } catch (const std::exception&) {
    // a broken connection reports itself on its next use
  }
  if (InFlight()) aheadConnection_->Unqueue(this);
}

RemoteConnection& ResultBlobStream::LiveConnection() {
  RemoteCommand* command = link_->command;
  if (!command || link_->execution != execution_) {
    throw RemoteError(remote_code::kStreamStale, "Command closed or executed again");
  }
  RemoteConnection* connection = command->Connection();
  if (!connection || !connection->IsOpen()) {
    throw RemoteError(remote_code::kCommand, "Operation failed.  Connection was closed");
  }
  return *connection;
}

void ResultBlobStream::RequestPiece(RemoteConnection& connection) {
  RemoteCommand* command = link_->command;
  MoreBlobMessage{command->Handle(), blobId_, 0, ordinal_, true, 0}.Write(connection.ReadWaitingAnswersThenWriter());
}

bool ResultBlobStream::ReadPiece(RemoteConnection& connection, std::string* piece) {
  MessageReader& reader = connection.Reader();
  reader.ReadResultStart();
  ResultPiece answer;
  answer.data.bytes.swap(*piece);  // read into the caller's buffer, no copy
  answer.Read(reader);
  piece->swap(answer.data.bytes);
  return !answer.data.Last();
}

void ResultBlobStream::ReadAnswer() { aheadMore_ = ReadPiece(*aheadConnection_, &ahead_); }

bool ResultBlobStream::FetchPiece(std::string* piece) {
  RemoteConnection& connection = LiveConnection();
  bool more = false;
  if (aheadConnection_) {
    if (InFlight()) connection.ReadAnswersThrough(this);
    aheadConnection_ = nullptr;
    RaiseAnswerError();
    piece->swap(ahead_);
    more = aheadMore_;
  } else {
    RequestPiece(connection);
    more = ReadPiece(connection, piece);
  }
  if (!more || !connection.SendAhead()) return more;
  // The next piece is asked for now and read when needed (or before any
  // other request on the connection).
  RequestPiece(connection);
  aheadConnection_ = &connection;
  connection.Queue(this);
  return true;
}
