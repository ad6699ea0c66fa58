// Frames and payloads built by hand, for byte-exact expectations of the
// transport filters.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "ScriptChannel.h"
#include "credentials/RAPC1Cipher.h"
#include "transport/FrameChannel.h"

inline std::string BigEndian32(uint32_t n) {
  return Bytes({static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF), static_cast<int>((n >> 8) & 0xFF),
                static_cast<int>(n & 0xFF)});
}

// Byte 0D, the length, the payload.
inline std::string Frame(const std::string& payload) {
  return "\x0D" + BigEndian32(static_cast<uint32_t>(payload.size())) + payload;
}

// zlib at the fastest level, as one call.
inline std::string Deflated(const std::string& plain, int level = 1) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
            static_cast<uLong>(plain.size()), level);
  out.resize(size);
  return out;
}

inline std::string PC1(const std::string& key, const std::string& plain) { return TPC1Cipher(key).Encrypt(plain); }

// The filters of a description, built; fails the test when they cannot be.
inline FilterStack StackOf(const std::string& description) {
  FilterList list;
  std::string error;
  FilterStack stack;
  EXPECT_TRUE(ParseFilterDescription(description, &list, &error)) << error;
  EXPECT_TRUE(BuildFilterStack(list, &stack, &error)) << error;
  return stack;
}
