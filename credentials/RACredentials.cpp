/*
 * Turns a credential into the login password and the challenge answers, each being the uppercase
 * hex MD5 of PC1-enciphered code-page bytes. It also recovers a protected password kept as hex
 * UTF-16 units under RC4 keys derived by MD5 from fixed pass phrases. EncryptPassword is the
 * common step: LoginPassword applies it once to an encrypted password and twice to a plain one.
 */
#include "credentials/RACredentials.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <memory>

#include "common/Text.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileSystem.h"
#include "credentials/RAPC1Cipher.h"

namespace {

// Low byte first, so "A" gives the bytes 0x41, 0x00.
std::string Utf16LeBytes(const std::u16string& units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

std::u16string FromUtf16LeBytes(const std::string& bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return units;
}

}  // namespace

namespace credentials {

// kFirstPassPhrase is used twice: its first 16 characters key the PC1 cipher of every digest, and
// hashed it keys the last RC4 step of DecodeProtectedPassword.
const char* const kFirstPassPhrase = "Qw7#pL2=xZ9!mK4$vB8%nH3^cT6&jF5*";
const char* const kSecondPassPhrase = "$vB8%nH3^cT6&jF5*Qw7#pL2=xZ9!mK4";
const char* const kMarker = "k9)Rv=Tq2;Wd8]Ye5/Ha1?Nc6{Jx3~Lb";

// Returns the 16 raw digest bytes, not hex.
std::string Md5(const std::string& bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  std::string digest(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, digest.size(), reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

std::string Rc4KeyFromHash(const std::string& md5Hash, int keyBits) {
  // A 40-bit key is the first 5 digest bytes padded with 11 zero bytes to 16; any other size takes
  // all 16 bytes.
  if (keyBits == 40) return md5Hash.substr(0, 5) + std::string(11, '\0');
  return md5Hash.substr(0, 16);
}

std::string Rc4(const std::string& key, const std::string& bytes) {
  arcfour_ctx ctx;
  // RC4 is its own inverse and each call starts a fresh keystream, so the same call both enciphers
  // and deciphers.
  arcfour_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
  std::string out(bytes.size(), '\0');
  arcfour_crypt(&ctx, bytes.size(), reinterpret_cast<uint8_t*>(out.data()),
                reinterpret_cast<const uint8_t*>(bytes.data()));
  return out;
}

std::string PassPhraseKey(const std::string& passPhrase, int keyBits) {
  return Rc4KeyFromHash(Md5(Utf16LeBytes(text::Utf8ToUtf16(passPhrase))), keyBits);
}

}  // namespace credentials

namespace {

using namespace credentials;

// PC1 over the password's code-page bytes followed by the marker's, then MD5
// of the cipher bytes. Fed in pieces, so a pass file is never held whole.
class TPasswordDigest {
 public:
  TPasswordDigest() : cipher_(std::string(kFirstPassPhrase).substr(0, 16)) { md5_init(&md5_); }

  // Taking bytes by value lets the cipher work in place without touching the caller's string; MD5
  // then sees the enciphered bytes.
  void Add(std::string bytes) {
    cipher_.Encrypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    md5_update(&md5_, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  }

  std::string Finish() {
    Add(kMarker);
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&md5_, sizeof digest, digest);
    // Two uppercase digits per byte, 32 characters in all; byte 0x3A gives "3A".
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : digest) {
      hex.push_back(kHex[b >> 4]);
      hex.push_back(kHex[b & 0x0F]);
    }
    return hex;
  }

 private:
  TPC1Cipher cipher_;
  md5_ctx md5_;
};

// The digest of a pass file's content. Windows-1252 maps every byte to one
// character and back, so the bytes go in as they are. Empty on any read error.
std::string PassFileDigest(const std::string& path) {
  if (!platform::FileExists(path)) return std::string();
  std::unique_ptr<platform::TFileStream> file = platform::TFileStream::Open(path, platform::OpenMode::Read, nullptr);
  if (!file) return std::string();
  TPasswordDigest digest;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    int64_t got = file->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    // A read error drops the partial digest and gives the empty result.
    if (got < 0) return std::string();
    if (got == 0) break;
    // Only the bytes actually read go in, so a short last chunk adds no padding.
    digest.Add(buffer.substr(0, static_cast<size_t>(got)));
  }
  return digest.Finish();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups of four hexadecimal digits as UTF-16 code units; characters past the
// last whole group are ignored. False for a group that is not hexadecimal.
bool ParseHexUnits(const std::string& hex, std::u16string* units) {
  units->clear();
  // "00410042X" gives the units 0x0041 and 0x0042, and the trailing "X" is ignored.
  for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
    unsigned value = 0;
    for (size_t k = 0; k < 4; ++k) {
      int digit = HexValue(hex[i + k]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    units->push_back(static_cast<char16_t>(value));
  }
  return true;
}

std::u16string Rc4Units(const std::string& key, const std::u16string& units) {
  return FromUtf16LeBytes(Rc4(key, Utf16LeBytes(units)));
}

std::u16string RemoveAll(std::u16string s, const std::u16string& what) {
  for (size_t pos = s.find(what); pos != std::u16string::npos; pos = s.find(what, pos)) s.erase(pos, what.size());
  return s;
}

}  // namespace

std::string EncryptPassword(const std::string& text) {
  try {
    TPasswordDigest digest;
    digest.Add(platform::Utf8ToAnsi(text));
    return digest.Finish();
  } catch (const std::exception&) {
    // When conversion to the code page or digesting raises, the text itself is returned.
    return text;
  }
}

std::string LoginPassword(const TRACredential& credential) {
  // An empty result here means the pass file was missing or unreadable.
  if (!credential.IsPassword) return PassFileDigest(credential.PasswordOrPassFile);
  if (credential.IsEncrypted) return EncryptPassword(credential.PasswordOrPassFile);
  return EncryptPassword(EncryptPassword(credential.PasswordOrPassFile));
}

std::string FirstAuthAnswer(const std::string& challenge, const std::string& name) {
  return EncryptPassword(challenge + name + challenge);
}

std::string LaterAuthAnswer(const std::string& challenge, const std::string& name, const std::string& address) {
  // The first answer is nested inside the later one, so both depend on the same challenge and
  // name.
  return EncryptPassword(challenge + FirstAuthAnswer(challenge, name) + challenge + address);
}

std::string DecodeProtectedPassword(const std::string& protectedPassword) {
  try {
    std::u16string t;
    // A non-hex group, or text shorter than one group, gives an empty result.
    if (!ParseHexUnits(protectedPassword, &t) || t.empty()) return std::string();
    const std::u16string marker = text::Utf8ToUtf16(kMarker);
    // The full-RSA provider's 128-bit key first; a text made by the base
    // provider shows the marker only under its 40-bit key.
    int keyBits = 128;
    std::u16string u = Rc4Units(PassPhraseKey(kSecondPassPhrase, 128), t);
    if (u.find(marker) == std::u16string::npos) {
      std::u16string u40 = Rc4Units(PassPhraseKey(kSecondPassPhrase, 40), t);
      // When neither key reveals the marker, the 128-bit result and key size stay.
      if (u40.find(marker) != std::u16string::npos) {
        u = u40;
        keyBits = 40;
      }
    }
    // The marker is removed, and what remains is deciphered under the first pass phrase at the key
    // size that revealed the marker.
    std::u16string plain = Rc4Units(PassPhraseKey(kFirstPassPhrase, keyBits), RemoveAll(u, marker));
    return text::Utf16ToUtf8(plain);
  } catch (const std::exception&) {
    return std::string();
  }
}
