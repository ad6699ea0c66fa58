// The open session with a server: the merged connection properties, the
// channel (greeting over TCP), the message reader and writer, the handle from
// the connect answer and the commands created on it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "transport/Channel.h"
#include "transport/MessageReader.h"
#include "transport/MessageWriter.h"

class RemoteCommand;
class SentRequest;

struct ConnectReply {
  int64_t handle = -1;
  std::string productName;
  int32_t protocolVersion = 0;  // 0 when the answer has none
};

// The client's pairs unchanged, then each driver default whose name is missing:
// DriverUnit, HostName, Port, CommunicationProtocol, SkylarkContext.
RemoteProperties MergeDriverDefaults(const RemoteProperties& properties);
// The value of name (case-insensitive), or fallback.
std::string PropertyValue(const RemoteProperties& properties, const std::string& name,
                          const std::string& fallback = {});
// "BufferKBSize" KiB; 32 KiB when 0 or less or unreadable.
size_t BufferSizeOf(const RemoteProperties& properties);

class RemoteConnection {
 public:
  // Merges the defaults, connects over TCP, greets and runs the connect
  // exchange, waiting for the server within limits. Throws
  // platform::ESocketError, platform::EConnectionClosed or RemoteError
  // (PeerSilentError past a limit); never returns a closed connection.
  static std::unique_ptr<RemoteConnection> Open(const RemoteProperties& properties, const WaitLimits& limits = {});
  // The same over a channel that is already connected (properties used as given).
  static std::unique_ptr<RemoteConnection> OpenOn(std::unique_ptr<Channel> channel,
                                                  const RemoteProperties& properties);
  ~RemoteConnection();  // closes
  RemoteConnection(const RemoteConnection&) = delete;
  RemoteConnection& operator=(const RemoteConnection&) = delete;

  bool IsOpen() const { return open_; }
  // From now on the channel waits for the server within limits (the end of
  // the connect phase sets the idle limit).
  void SetWaitLimits(const WaitLimits& limits) {
    if (channel_) channel_->SetWaitLimits(limits);
  }
  // Closes the live commands (command_close for prepared ones), sends
  // disconnect when the handle is 0 or more, closes the channel. Idempotent.
  void Close();
  // A new command bound to this connection; nothing is sent.
  std::unique_ptr<RemoteCommand> CreateCommand();

  const RemoteProperties& Properties() const { return properties_; }
  const ConnectReply& Reply() const { return reply_; }
  size_t BufferSize() const { return bufferSize_; }
  MessageReader& Reader() { return *reader_; }
  // The writer as it is: for answers to the server's requests inside an
  // exchange, and for executions sent ahead (nothing is read first).
  MessageWriter& Writer() { return *writer_; }
  // Reads the answers still owed to requests sent ahead (Queue), so that the
  // answer of the request written next is the next one on the wire, then
  // returns the writer. Every new request starts here.
  MessageWriter& ReadWaitingAnswersThenWriter();
  // Sends the executions sent ahead that are still in the buffer.
  void FlushSent() {
    if (writer_) writer_->Flush();
  }

  // --- Requests sent ahead ---
  // Off: no request is sent ahead of its turn (a result stream asks for a
  // piece only when its reader needs it). On by default.
  void SetSendAhead(bool on) { sendAhead_ = on; }
  bool SendAhead() const { return sendAhead_; }
  // The request was written; its answer is read in turn.
  void Queue(SentRequest* request);
  // Nobody waits for the request's answer any more.
  void Unqueue(SentRequest* request);
  // Reads the answers of requests sent ahead, oldest first, up to and
  // including last (all of them when null). An error answer stays with its
  // request; a broken stream is raised after every waiting request got it.
  void ReadAnswersThrough(SentRequest* last);

  // --- Told by its commands ---
  void CommandMade(RemoteCommand* command) { commands_.push_back(command); }
  void CommandGone(RemoteCommand* command);
  // An execution's answer named the session's isolation level.
  void SetIsolationLevel(int32_t level) { isolationLevel_ = level; }

 private:
  RemoteConnection(std::unique_ptr<Channel> channel, RemoteProperties properties);
  void ConnectExchange();

  RemoteProperties properties_;
  size_t bufferSize_;
  std::unique_ptr<Channel> channel_;
  std::unique_ptr<MessageReader> reader_;
  std::unique_ptr<MessageWriter> writer_;
  ConnectReply reply_;
  bool open_ = false;
  std::vector<RemoteCommand*> commands_;
  int32_t isolationLevel_ = -1;
  std::deque<SentRequest*> inFlight_;  // sent ahead, answers not read yet
  bool draining_ = false;
  bool sendAhead_ = true;
};
