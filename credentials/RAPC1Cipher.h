// The PC1 stream cipher (A. Pukall) with a 128-bit key, encrypting direction.
// One state runs over all bytes given to one object, across calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TPC1Cipher {
 public:
  // key: 16 bytes; a shorter key is padded with spaces, a longer one cut.
  explicit TPC1Cipher(const std::string& key);

  // Enciphers count bytes of data in place.
  void Encrypt(uint8_t* data, size_t count);
  std::string Encrypt(const std::string& plain);

 private:
  uint8_t EncryptByte(uint8_t c);

  uint16_t words_[8];
  uint16_t sum1_ = 0;
  uint16_t sum2_ = 0;
};
