/*
 * Reads a result field as a stream whose rest is fetched from the server piece by piece, tied to
 * one execution of its command. FetchPiece takes the oldest piece asked for ahead. When none is
 * asked, it writes a request after reading the connection's waiting answers and reads the reply at
 * once. Then, while more remains and send-ahead is on, it asks further pieces up to the window
 * size, stopping once the expected size is covered. Asked pieces are queued on the connection and
 * read in turn.
 */
#include "transport/ResultBlobStream.h"

#include <exception>

#include "platform/Clock.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"
#include "transport/WireMessages.h"

// --- A piece asked for ahead ---

void ResultBlobStream::AskedPiece::ReadAnswer() { more_ = ReadPiece(connection_, &bytes_); }

// RaiseAnswerError comes first, so an error answer read earlier surfaces only when its piece is
// taken. The two swaps hand the bytes to the caller and leave the caller's old buffer in spare for
// reuse.
bool ResultBlobStream::AskedPiece::Take(std::string* piece, std::string* spare) {
  RaiseAnswerError();
  piece->swap(bytes_);
  spare->swap(bytes_);
  return more_;
}

// --- The stream ---

ResultBlobStream::ResultBlobStream(std::shared_ptr<CommandLink> link, std::string held, int32_t ordinal,
                                   int64_t blobId)
    : PiecedStream(held, true, [this](std::string* piece) { return FetchPiece(piece); }),
      link_(std::move(link)), execution_(link_->execution), ordinal_(ordinal), blobId_(blobId),
      received_(static_cast<int64_t>(held.size())) {}

// Answers still owed must be read before the stream goes, or they would be taken as answers to
// later requests. Reading through the last in-flight piece also reads the earlier ones, and any
// left in flight after a failure are unqueued.
ResultBlobStream::~ResultBlobStream() {
  AskedPiece* last = nullptr;  // in flight only while the connection is open
  for (const auto& asked : asked_) {
    if (asked->InFlight()) last = asked.get();
  }
  if (!last) return;
  RemoteConnection& connection = last->Connection();
  try {
    connection.ReadAnswersThrough(last);
  } catch (const std::exception&) {
    // a broken connection reports itself on its next use
  }
  for (const auto& asked : asked_) {
    if (asked->InFlight()) connection.Unqueue(asked.get());
  }
}

// The stream is stale with code 4 when its command is gone or was executed again since it was
// opened; a closed connection gives code 30.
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

void ResultBlobStream::RequestPiece(MessageWriter& writer) {
  MoreBlobMessage{link_->command->Handle(), blobId_, 0, ordinal_, true, 0}.Write(writer);
}

// The caller's buffer is swapped in and back out, so the answer is read into it; the result is
// true unless this piece is the last.
bool ResultBlobStream::ReadPiece(RemoteConnection& connection, std::string* piece) {
  MessageReader& reader = connection.Reader();
  reader.ReadResultStart();
  ResultPiece answer;
  answer.data.bytes.swap(*piece);  // read into the caller's buffer, no copy
  answer.Read(reader);
  piece->swap(answer.data.bytes);
  return !answer.data.Last();
}

bool ResultBlobStream::FetchPiece(std::string* piece) {
  RemoteConnection& connection = LiveConnection();
  bool more = false;
  if (!asked_.empty()) {
    more = TakeAsked(connection, piece);
  } else {
    RequestPiece(connection.ReadWaitingAnswersThenWriter());
    more = ReadPiece(connection, piece);
  }
  window_.Seen(piece->size());
  received_ += static_cast<int64_t>(piece->size());
  if (more && connection.SendAhead()) AskAhead(connection);
  return more;
}

// The time spent waiting for the oldest answer feeds the window. If the answer is still unread
// after that, the connection is already inside ReadAnswersThrough, so reading here would break the
// order.
bool ResultBlobStream::TakeAsked(RemoteConnection& connection, std::string* piece) {
  AskedPiece& oldest = *asked_.front();
  if (oldest.InFlight()) {
    const int64_t start = platform::MonotonicMs();
    connection.ReadAnswersThrough(&oldest);
    window_.Waited(platform::MonotonicMs() - start);
  }
  if (oldest.InFlight()) {  // the connection is reading answers already (a callback reads this stream)
    throw RemoteError(remote_code::kCommand, "A result stream cannot be read while its connection waits for answers");
  }
  std::unique_ptr<AskedPiece> taken = std::move(asked_.front());
  asked_.pop_front();
  return taken->Take(piece, &spare_);
}

// Asks ahead only when nothing is asked yet and the expected size is not yet reached; errors are
// left for the reader to meet.
void ResultBlobStream::ExpectSize(int64_t total) {
  expected_ = total;
  if (received_ >= expected_ || !asked_.empty()) return;
  try {
    RemoteConnection& connection = LiveConnection();
    if (connection.SendAhead()) AskAhead(connection);
  } catch (const std::exception&) {
    // the reader meets the same trouble and reports it
  }
}

// The estimate uses the largest piece seen. With expected 100000, received 40000 and two pieces
// asked at a largest size of 32768, the sum is 105536, so asking stops.
bool ResultBlobStream::AskedToTheEnd() const {
  return expected_ >= 0 &&
         received_ + static_cast<int64_t>(asked_.size()) * static_cast<int64_t>(window_.Largest()) >= expected_;
}

// Each request reuses the spare buffer and is queued, so its answer is read in wire order.
void ResultBlobStream::AskAhead(RemoteConnection& connection) {
  while (asked_.size() < window_.Size() && !AskedToTheEnd()) {
    // Nothing is read first: the answer comes after those of the requests
    // already waiting, and is read in turn.
    RequestPiece(connection.Writer());
    asked_.push_back(std::make_unique<AskedPiece>(connection, std::move(spare_)));
    spare_.clear();
    connection.Queue(asked_.back().get());
  }
}
