// The framed byte channel of a connection with transport filters. Until
// Start it passes bytes through unchanged (the greeting and the filter
// exchange); afterwards every write travels as frames, byte 0D, the payload
// length (4 bytes big-endian), the payload after the filters, and reads
// return the payloads of incoming frames with the filters undone.
// Incoming frames are checked before anything is taken from their numbers:
// a frame above kMaxFrameBytes, a payload inflating above
// kMaxInflatedBytes, corrupt compressed data or a frame cut short raise a
// RemoteError, which ends the connection. Payloads stream through a fixed
// buffer; nothing is allocated by a frame's declared length.
// With compression, large outgoing payloads are deflated while
// CompressionPolicy finds it pays, timed with the steady clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/Channel.h"
#include "transport/CompressionPolicy.h"
#include "transport/Filters.h"

class PayloadDeflater;
class PayloadInflater;

constexpr unsigned char kFrameByte = 0x0D;
constexpr size_t kFrameHeaderBytes = 5;
constexpr uint32_t kMaxFrameBytes = 64u << 20;
constexpr uint64_t kMaxInflatedBytes = 64u << 20;
// Outgoing writes longer than this travel as several frames.
constexpr size_t kMaxFramePayload = 1u << 20;

class FrameChannel : public Channel {
 public:
  explicit FrameChannel(Channel& inner);
  ~FrameChannel() override;
  void Start(FilterStack filters);
  bool Started() const { return started_; }

  size_t Read(void* buffer, size_t max) override;
  void Write(const void* data, size_t size) override;
  void Close() override { inner_.Close(); }
  void SetWaitLimits(const WaitLimits& limits) override { inner_.SetWaitLimits(limits); }

 private:
  enum class Mode { Marker, Plain, Inflating, Inflated };
  void WriteFrame(const unsigned char* data, size_t size);
  bool Deflate(const unsigned char* data, size_t size, CompressionPolicy::Payload* sent);
  int64_t Now() const;
  void ReadHeader();
  void FillStage();
  size_t TakePlain(unsigned char* out, size_t max);
  size_t TakeInflated(unsigned char* out, size_t max);
  void TakeMarker();
  bool FrameDone() const;

  Channel& inner_;
  bool started_ = false;
  FilterStack filters_;
  std::unique_ptr<PayloadDeflater> deflater_;
  std::unique_ptr<PayloadInflater> inflater_;
  CompressionPolicy policy_;
  std::string plain_;  // an outgoing piece when ciphers run before compression
  std::string frame_;  // the outgoing frame
  // The incoming frame.
  bool inFrame_ = false;
  uint32_t frameLeft_ = 0;  // bytes of the payload not read yet
  uint32_t frameSize_ = 0;
  Mode mode_ = Mode::Plain;
  uint64_t inflated_ = 0;
  std::vector<unsigned char> stage_;  // payload bytes read, ciphers after compression undone
  size_t stagePos_ = 0;
  size_t stageEnd_ = 0;
};
