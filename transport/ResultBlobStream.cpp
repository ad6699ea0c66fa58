#include "transport/ResultBlobStream.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"

namespace {
constexpr size_t kMaxPiece = 64u << 20;  // a larger announced piece is a protocol error
}

ResultBlobStream::ResultBlobStream(std::shared_ptr<CommandLink> link, std::string held, bool more, int32_t ordinal,
                                   int64_t blobId)
    : link_(std::move(link)), execution_(link_->execution), held_(std::move(held)), more_(more),
      ordinal_(ordinal), blobId_(blobId) {}

ResultBlobStream::~ResultBlobStream() {
  if (!inFlight_ || !aheadConnection_) return;
  try {
    aheadConnection_->ReadAnswersUntil(this);
  } catch (const std::exception&) {
    // a broken connection reports itself on its next use
  }
  if (inFlight_) aheadConnection_->ForgetSent(this);
}

int64_t ResultBlobStream::Read(void* buffer, int64_t count) {
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (heldPos_ < held_.size()) {
      size_t n = std::min(static_cast<size_t>(count - done), held_.size() - heldPos_);
      std::memcpy(out + done, held_.data() + heldPos_, n);
      heldPos_ += n;
      done += static_cast<int64_t>(n);
      continue;
    }
    if (!more_) break;
    FetchPiece();
  }
  position_ += done;
  return done;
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
  connection.Writer().MoreBlob(command->Handle(), blobId_, 0, ordinal_, true, 0);
}

bool ResultBlobStream::ReadPiece(RemoteConnection& connection, std::string* piece) {
  MessageReader& reader = connection.Reader();
  reader.ReadResultStart();
  reader.Expect(Token::ArrayStart);
  reader.Expect(Token::ObjectStart);
  if (reader.ReadKey() != MessageCode::Data) reader.RaiseMissing(Token::ObjectStart);
  reader.Expect(Token::ArrayStart);
  int64_t count = reader.ReadBlockCount();
  uint64_t size = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  if (size > kMaxPiece) throw RemoteError(remote_code::kProtocol, "Stream piece too large: " + std::to_string(size));
  piece->clear();
  reader.ReadRaw(static_cast<size_t>(size), piece);
  for (int i = 0; i < 4; ++i) reader.SkipToEnd();  // data array, data object, result array, result object
  return count > 0;
}

void ResultBlobStream::ReadAnswer() { aheadMore_ = ReadPiece(*aheadConnection_, &ahead_); }

void ResultBlobStream::FetchPiece() {
  RemoteConnection& connection = LiveConnection();
  heldPos_ = 0;
  if (aheadConnection_) {
    if (inFlight_) connection.ReadAnswersUntil(this);
    aheadConnection_ = nullptr;
    RaiseAnswerError();
    held_.swap(ahead_);
    more_ = aheadMore_;
  } else {
    RequestPiece(connection);
    more_ = ReadPiece(connection, &held_);
  }
  if (!more_) return;
  // The next piece is asked for now and read when needed (or before any
  // other request on the connection).
  RequestPiece(connection);
  aheadConnection_ = &connection;
  connection.AddSent(this);
}

int64_t ResultBlobStream::Seek(int64_t offset, SeekOrigin origin) {
  if (origin == SeekOrigin::Current && offset == 0) return position_;
  if (origin == SeekOrigin::Begin && offset == position_) return position_;
  return -1;
}
