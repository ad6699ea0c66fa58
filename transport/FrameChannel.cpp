/*
 * Frames a connection's bytes once Start installs a filter stack; before that, reads and writes go
 * straight to the inner channel. Write cuts data into pieces, and WriteFrame builds each frame in
 * frame_: ciphers before compression, a marker, deflated or stored bytes, ciphers after
 * compression, and the header last. Read drives a per-frame state machine: ReadHeader, then
 * FillStage into stage_, then TakeMarker, then TakePlain or TakeInflated. CompressionPolicy is
 * given wait times and per-payload results along the way.
 */
#include "transport/FrameChannel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/Tcp.h"
#include "transport/RemoteError.h"
#include "transport/ZlibStream.h"

namespace {

// How much payload is read from the inner channel at once; incoming memory stays this size
// whatever length a header declares.
constexpr size_t kStageBytes = 64 * 1024;
// With compression on, the first payload byte of every frame is one of these, and TakeMarker
// refuses any other value.
constexpr unsigned char kCompressed = 0x01;
constexpr unsigned char kStored = 0x02;

[[noreturn]] void FrameFault(const std::string& text) { throw RemoteError(remote_code::kProtocol, text); }

void PutBigEndian32(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

uint32_t GetBigEndian32(const unsigned char* in) {
  return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
         (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
}

// A read of the inner channel inside a frame: the end of the connection there
// is a frame cut short.
size_t ReadInside(Channel& inner, unsigned char* out, size_t max) {
  try {
    return inner.Read(out, max);
  } catch (const platform::EConnectionClosed&) {
    return 0;
  }
}

}  // namespace

FrameChannel::FrameChannel(Channel& inner) : inner_(inner) {}
FrameChannel::~FrameChannel() = default;

void FrameChannel::Start(FilterStack filters) {
  filters_ = std::move(filters);
  if (filters_.compress) {
    deflater_ = std::make_unique<PayloadDeflater>();
    inflater_ = std::make_unique<PayloadInflater>();
  }
  stage_.resize(kStageBytes);
  started_ = true;
}

void FrameChannel::Write(const void* data, size_t size) {
  if (!started_) return inner_.Write(data, size);
  const auto* bytes = static_cast<const unsigned char*>(data);
  // A 2.5 MiB write goes out as frames of 1, 1 and 0.5 MiB; an empty write sends no frame at all.
  while (size > 0) {
    const size_t piece = std::min(size, kMaxFramePayload);
    WriteFrame(bytes, piece);
    bytes += piece;
    size -= piece;
  }
}

void FrameChannel::WriteFrame(const unsigned char* data, size_t size) {
  if (!filters_.encodeBefore.empty()) {
    plain_.assign(reinterpret_cast<const char*>(data), size);
    for (auto& cipher : filters_.encodeBefore) cipher->Apply(reinterpret_cast<unsigned char*>(plain_.data()), size);
    data = reinterpret_cast<const unsigned char*>(plain_.data());
  }
  frame_.assign(kFrameHeaderBytes, '\0');
  // Compressed when above the threshold and it shrinks; stored otherwise.
  if (filters_.compress) frame_ += static_cast<char>(kCompressed);
  const bool large = size >= PayloadDeflater::kSampledFrom;
  CompressionPolicy::Payload sent;
  sent.size = size;
  sent.startNs = Now();
  // With the default threshold of 1024, a 1024-byte payload is stored and a 1025-byte one is
  // tried; Deflate runs only when every earlier condition holds.
  const bool deflated = filters_.compress && size > filters_.compressMoreThan &&
                        (!large || policy_.Deflating()) && Deflate(data, size, &sent);
  if (!deflated) {
    // Overwriting the last byte relies on frame_ ending at the provisional marker whenever nothing
    // was deflated into it.
    if (filters_.compress) frame_.back() = static_cast<char>(kStored);
    frame_.append(reinterpret_cast<const char*>(data), size);
  }
  auto* payload = reinterpret_cast<unsigned char*>(frame_.data()) + kFrameHeaderBytes;
  const size_t payloadSize = frame_.size() - kFrameHeaderBytes;
  // These ciphers cover everything after the header, marker included, which is why FillStage
  // undoes them before TakeMarker reads the marker.
  for (auto& cipher : filters_.encodeAfter) cipher->Apply(payload, payloadSize);
  frame_[0] = static_cast<char>(kFrameByte);
  PutBigEndian32(reinterpret_cast<unsigned char*>(frame_.data()) + 1, static_cast<uint32_t>(payloadSize));
  const int64_t written = Now();
  inner_.Write(frame_.data(), frame_.size());
  sent.endNs = Now();
  policy_.Waited(sent.endNs - written);
  if (filters_.compress && large) {
    sent.wire = payloadSize;
    policy_.Sent(sent);
  }
}

// Deflates data after the marker in frame_; false when it is to be stored.
bool FrameChannel::Deflate(const unsigned char* data, size_t size, CompressionPolicy::Payload* sent) {
  // Only Shrunk leaves output to send; any result other than Passed still counts as an attempt for
  // the policy.
  const auto result = deflater_->Compress(data, size, &frame_);
  sent->deflateNs = Now() - sent->startNs;
  sent->deflated = result != PayloadDeflater::Result::Passed;
  return result == PayloadDeflater::Result::Shrunk;
}

// The steady clock in nanoseconds while compression runs (only it is timed).
int64_t FrameChannel::Now() const {
  if (!filters_.compress) return 0;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

size_t FrameChannel::Read(void* buffer, size_t max) {
  if (!started_) return inner_.Read(buffer, max);
  if (max == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  // A pass may yield nothing (an empty stored frame, or an inflate step that needs more input), so
  // the loop goes on into the next chunk or frame until bytes come out.
  for (;;) {
    if (!inFrame_) ReadHeader();
    if (stagePos_ == stageEnd_ && frameLeft_ > 0) FillStage();
    if (mode_ == Mode::Marker) TakeMarker();
    const size_t n = mode_ == Mode::Plain ? TakePlain(out, max) : TakeInflated(out, max);
    if (FrameDone()) inFrame_ = false;
    if (n > 0) {
      for (auto& cipher : filters_.decodeBefore) cipher->Apply(out, n);
      return n;
    }
  }
}

void FrameChannel::ReadHeader() {
  unsigned char header[kFrameHeaderBytes];
  const int64_t start = Now();
  // Only this first read may meet a clean end, reported as "Read error"; once any header byte has
  // arrived, an end is a frame cut short.
  size_t got = inner_.Read(header, sizeof header);
  policy_.Waited(Now() - start);
  if (got == 0) throw RemoteError(remote_code::kReadError, "Read error");
  while (got < sizeof header) {
    const size_t n = ReadInside(inner_, header + got, sizeof header - got);
    if (n == 0) FrameFault("The connection ended inside a frame header");
    got += n;
  }
  if (header[0] != kFrameByte) {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid frame: byte %02X where a frame starts", header[0]);
    FrameFault(text);
  }
  const uint32_t size = GetBigEndian32(header + 1);
  // The length is checked before anything depends on it: a declared 0x05000000 (80 MiB) is
  // refused.
  if (size > kMaxFrameBytes) {
    FrameFault("Invalid frame: " + std::to_string(size) + " bytes exceed the limit of " +
               std::to_string(kMaxFrameBytes));
  }
  inFrame_ = true;
  frameSize_ = frameLeft_ = size;
  mode_ = filters_.compress ? Mode::Marker : Mode::Plain;
  inflated_ = 0;
}

void FrameChannel::FillStage() {
  const int64_t start = Now();
  // Never reading past frameLeft_ keeps the next frame's header in the inner channel; a 100
  // 000-byte payload arrives as chunks of 65 536 and 34 464.
  const size_t n = ReadInside(inner_, stage_.data(), std::min<size_t>(frameLeft_, stage_.size()));
  policy_.Waited(Now() - start);
  if (n == 0) {
    FrameFault("The connection ended inside a frame (" + std::to_string(frameSize_ - frameLeft_) + " of " +
               std::to_string(frameSize_) + " bytes)");
  }
  for (auto& cipher : filters_.decodeAfter) cipher->Apply(stage_.data(), n);
  stagePos_ = 0;
  stageEnd_ = n;
  frameLeft_ -= static_cast<uint32_t>(n);
}

void FrameChannel::TakeMarker() {
  // An empty stage here means a zero-length payload, which cannot hold the marker.
  if (stagePos_ == stageEnd_) FrameFault("Invalid frame: an empty compression frame");
  const unsigned char marker = stage_[stagePos_++];
  if (marker == kCompressed) {
    // Each compressed frame is a separate stream, so the inflater starts afresh for it.
    inflater_->Reset();
    mode_ = Mode::Inflating;
  } else if (marker == kStored) {
    mode_ = Mode::Plain;
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid frame: compression marker %02X", marker);
    FrameFault(text);
  }
}

size_t FrameChannel::TakePlain(unsigned char* out, size_t max) {
  const size_t n = std::min(max, stageEnd_ - stagePos_);
  std::memcpy(out, stage_.data() + stagePos_, n);
  stagePos_ += n;
  return n;
}

size_t FrameChannel::TakeInflated(unsigned char* out, size_t max) {
  if (mode_ == Mode::Inflated) return 0;
  const unsigned char* in = stage_.data() + stagePos_;
  size_t inSize = stageEnd_ - stagePos_;
  size_t produced = 0;
  // The cap is one byte beyond the remaining allowance, so an oversized payload is caught after
  // one extra byte: with 10 bytes allowed, 11 may come out and the 11th raises below.
  const auto status = inflater_->Inflate(&in, &inSize, out, std::min<uint64_t>(max, kMaxInflatedBytes + 1 - inflated_),
                                         &produced);
  // inSize comes back as the input left unused, so the stage position advances by exactly what the
  // inflater took.
  stagePos_ = stageEnd_ - inSize;
  inflated_ += produced;
  if (status == PayloadInflater::Status::Corrupt) FrameFault("Invalid frame: corrupt compressed data");
  if (inflated_ > kMaxInflatedBytes) {
    FrameFault("Invalid frame: the payload inflates beyond " + std::to_string(kMaxInflatedBytes) + " bytes");
  }
  if (status == PayloadInflater::Status::End) {
    mode_ = Mode::Inflated;
    if (stagePos_ < stageEnd_ || frameLeft_ > 0) FrameFault("Invalid frame: bytes after the compressed data");
  } else if (produced == 0 && stagePos_ == stageEnd_ && frameLeft_ == 0) {
    FrameFault("Invalid frame: the compressed data is cut short");
  }
  return produced;
}

bool FrameChannel::FrameDone() const {
  // Every payload byte must be read and used, and an inflating frame also needs its stream's end,
  // before Read takes the next header.
  return frameLeft_ == 0 && stagePos_ == stageEnd_ && (mode_ == Mode::Plain || mode_ == Mode::Inflated);
}
