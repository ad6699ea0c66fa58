/*
 * Carries out both sides of the filter handshake over a plain channel. Each description travels as
 * a lead byte, a four-byte big-endian length and JSON text, written by WriteDescription and read
 * back by ReadDescription. The client side throws RemoteError on anything it cannot accept. The
 * server side returns false with a text, and on success starts the given FrameChannel with the
 * filters it built.
 */
#include "transport/FilterExchange.h"

#include <algorithm>
#include <cstring>

#include "transport/FrameChannel.h"
#include "transport/RemoteError.h"

namespace {

const unsigned char kGreeting[5] = {0x05, 0x05, 0x05, 0x05, 0x05};
const unsigned char kNoFilters[5] = {0x06, 0x00, 0x00, 0x00, 0x00};

// Reads exactly size bytes; false when the channel yields nothing first.
bool ReadExactly(Channel& channel, unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const size_t n = channel.Read(out + got, size - got);
    if (n == 0) return false;
    got += n;
  }
  return true;
}

uint32_t LengthAfter(const unsigned char head[5]) {
  // Bytes 1 to 4 of the head hold the length, most significant first: 00 00 01 00 gives 256.
  return (static_cast<uint32_t>(head[1]) << 24) | (static_cast<uint32_t>(head[2]) << 16) |
         (static_cast<uint32_t>(head[3]) << 8) | static_cast<uint32_t>(head[4]);
}

// The description behind a five-byte head; false when it is too long or cut short.
bool ReadDescription(Channel& io, const unsigned char head[5], std::string* text) {
  const uint32_t length = LengthAfter(head);
  // Checked before any byte is read, so at most kMaxFilterDescription bytes are collected, in
  // pieces of up to 4096.
  if (length > kMaxFilterDescription) return false;
  text->clear();
  unsigned char piece[4096];
  while (text->size() < length) {
    const size_t n = io.Read(piece, std::min<size_t>(sizeof piece, length - text->size()));
    if (n == 0) return false;
    text->append(reinterpret_cast<const char*>(piece), n);
  }
  return true;
}

void WriteDescription(Channel& io, unsigned char first, const std::string& description) {
  std::string out(1, static_cast<char>(first));
  const auto length = static_cast<uint32_t>(description.size());
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xFF);
  out += description;
  io.Write(out.data(), out.size());
}

[[noreturn]] void Refuse(const std::string& text) { throw RemoteError(remote_code::kProtocol, text); }

bool SameIds(const FilterList& a, const FilterList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id) return false;
  }
  return true;
}

}  // namespace

FilterStack ClientFilterExchange(Channel& io, const unsigned char answer[5]) {
  if (answer[0] != kFiltersAnnounced && answer[0] != kFiltersWithRSA) {
    Refuse("The server's greeting answer is not valid");
  }
  std::string description;
  if (!ReadDescription(io, answer, &description)) Refuse("The server's filter description is not valid");
  FilterList filters;
  std::string error;
  if (!ParseFilterDescription(description, &filters, &error)) Refuse(error);
  FilterStack stack;
  if (!BuildFilterStack(filters, &stack, &error)) Refuse(error);
  // The RSA form is refused only after the description has parsed and built, so a malformed
  // description reports its own error first.
  if (answer[0] == kFiltersWithRSA) Refuse(NotRegisteredText("RSA"));
  // The client answers with the filters as it set them up (stack.effective), so defaults such as
  // the ZLib threshold appear explicitly in its answer.
  WriteDescription(io, kFiltersAnnounced, DescribeFilters(stack.effective));
  return stack;
}

bool ServerFilterExchange(Channel& io, const FilterList& filters, FrameChannel* frames, std::string* error) {
  std::string unused;
  // A null error is pointed at a local string so the failure paths below can write to it
  // unconditionally.
  if (!error) error = &unused;
  unsigned char greeting[5];
  if (!ReadExactly(io, greeting, sizeof greeting)) {
    *error = "connection ended before the greeting";
    return false;
  }
  if (std::memcmp(greeting, kGreeting, sizeof greeting) != 0) {
    *error = "not a client greeting";
    return false;
  }
  if (filters.empty()) {
    io.Write(kNoFilters, sizeof kNoFilters);
    return true;
  }
  FilterStack stack;
  if (!BuildFilterStack(filters, &stack, error)) return false;
  WriteDescription(io, kFiltersAnnounced, DescribeFilters(stack.effective));
  unsigned char head[5];
  std::string description;
  FilterList answered;
  if (!ReadExactly(io, head, sizeof head) || head[0] != kFiltersAnnounced ||
      !ReadDescription(io, head, &description) || !ParseFilterDescription(description, &answered, error)) {
    *error = "the client did not answer the filter description";
    return false;
  }
  // Only ids and their order are compared; the client's parameter values are not checked against
  // the server's.
  if (!SameIds(answered, stack.effective)) {
    *error = "the client set up other filters than the server";
    return false;
  }
  // frames must be non-null whenever filters is not empty; this is the only place it is used.
  frames->Start(std::move(stack));
  return true;
}
