// The PC1 stream cipher (A. Pukall) with a 128-bit key. One state runs over
// all bytes given to one object, across calls; an object either enciphers or
// deciphers.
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
  // Deciphers count bytes of data in place.
  void Decrypt(uint8_t* data, size_t count);

 private:
  uint8_t NextMask();
  void MixPlain(uint8_t plain);

  uint16_t words_[8];
  uint16_t sum1_ = 0;
  uint16_t sum2_ = 0;
};
