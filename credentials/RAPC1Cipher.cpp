/*
 * A byte-at-a-time stream cipher. NextMask derives each mask byte from the eight key words and the
 * two running sums. MixPlain then folds the plain byte into the key words, so every later mask
 * depends on all earlier plain bytes. Both directions mix the same plain byte, which keeps an
 * enciphering object and a deciphering object in step when they are fed the same bytes in the same
 * order.
 */
#include "credentials/RAPC1Cipher.h"

TPC1Cipher::TPC1Cipher(const std::string& key) {
  // Key "ab" becomes "ab" followed by 14 spaces, so words_[0] is 0x6162 and the other seven words
  // are 0x2020; each pair is packed high byte first.
  std::string k = key.substr(0, 16);
  k.resize(16, ' ');
  for (int j = 0; j < 8; ++j)
    words_[j] = static_cast<uint16_t>((static_cast<uint8_t>(k[2 * j]) << 8) | static_cast<uint8_t>(k[2 * j + 1]));
}

// All arithmetic is modulo 2^16.
uint8_t TPC1Cipher::NextMask() {
  uint16_t t = 0;
  uint16_t x = 0;
  for (uint16_t j = 0; j < 8; ++j) {
    t ^= words_[j];
    sum2_ = static_cast<uint16_t>((sum2_ + j) * 20021u + sum1_);
    sum1_ = static_cast<uint16_t>(t * 346u);
    sum2_ = static_cast<uint16_t>(sum2_ + sum1_);
    t = static_cast<uint16_t>(t * 20021u + 1u);
    x ^= static_cast<uint16_t>(t ^ sum2_);
  }
  return static_cast<uint8_t>((x >> 8) ^ (x & 0xFF));
}

// The key words take in each plain byte.
void TPC1Cipher::MixPlain(uint8_t plain) {
  for (auto& w : words_) w ^= static_cast<uint16_t>(plain * 257u);
}

void TPC1Cipher::Encrypt(uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t plain = data[i];
    data[i] = static_cast<uint8_t>(plain ^ NextMask());
    MixPlain(plain);
  }
}

void TPC1Cipher::Decrypt(uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    data[i] = static_cast<uint8_t>(data[i] ^ NextMask());
    MixPlain(data[i]);
  }
}

std::string TPC1Cipher::Encrypt(const std::string& plain) {
  std::string out = plain;
  Encrypt(reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}
