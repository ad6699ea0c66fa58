/*
 * Checks the client's password handling: the stream cipher TPC1Cipher against fixed bytes, the
 * digest from EncryptPassword, the login password built from a plain text, a digest or a pass
 * file, the two challenge answers, and the decoding of protected passwords. Reference values are
 * compared as fixed strings, with Hex and IsDigest giving results a comparable or checkable form.
 * Protected passwords come from MakeProtectedPassword, so decoding is checked against what it
 * makes with 128- or 40-bit keys and different marker positions.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "credentials/RACredentials.h"
#include "credentials/RAPC1Cipher.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ProtectedPassword.h"

namespace {

// Two lower-case digits per byte, high nibble first, separated by single spaces: bytes 0x1F and
// 0x0A give "1f 0a".
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Exactly 32 characters, each a digit or an upper-case A to F; lower-case hex fails.
bool IsDigest(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// With isPassword false the text is a pass file path rather than the password.
TRACredential Credential(const std::string& text, bool isPassword, bool isEncrypted) {
  TRACredential c;
  c.PasswordOrPassFile = text;
  c.IsPassword = isPassword;
  c.IsEncrypted = isEncrypted;
  return c;
}

// Encryption keeps its state between calls, so "He" then "llo" gives the same bytes as "Hello" at
// once. The padding case shows keys are filled to 16 characters.
TEST(PC1Cipher, MatchesReferenceAndCarriesStateAcrossCalls) {
  TPC1Cipher whole("abcdefghijklmnop");
  EXPECT_EQ(Hex(whole.Encrypt("Hello")), "16 ab 8b b9 c6");

  TPC1Cipher pieces("abcdefghijklmnop");
  std::string first = pieces.Encrypt("He");
  EXPECT_EQ(Hex(first + pieces.Encrypt("llo")), "16 ab 8b b9 c6");

  // A short key is padded with spaces.
  EXPECT_EQ(TPC1Cipher("abc").Encrypt("Hello"), TPC1Cipher("abc" + std::string(13, ' ')).Encrypt("Hello"));
}

// Decrypt works in place on a byte buffer and also carries state across calls. The 3000 varied
// bytes check that a long text round-trips.
TEST(PC1Cipher, DecryptUndoesEncryptAcrossCalls) {
  uint8_t data[] = {0x16, 0xab, 0x8b, 0xb9, 0xc6};
  TPC1Cipher decipher("abcdefghijklmnop");
  decipher.Decrypt(data, 2);
  decipher.Decrypt(data + 2, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), sizeof data), "Hello");

  std::string text(3000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31 + i / 7);
  std::string sealed = TPC1Cipher("key").Encrypt(text);
  TPC1Cipher("key").Decrypt(reinterpret_cast<uint8_t*>(sealed.data()), sealed.size());
  EXPECT_EQ(sealed, text);
}

TEST(EncryptPassword, ReferenceValues) {
  EXPECT_EQ(EncryptPassword(""), "D7F4BD908EB9EC427722AA85890A3303");
  EXPECT_EQ(EncryptPassword("abc"), "00A4672DE35CC995AD010179A07B4A2D");
  EXPECT_EQ(EncryptPassword("secret"), "4169222DD7FCB406479D8EC2622086C4");
  EXPECT_EQ(LoginPassword(Credential("secret", true, false)), "723C63D90E1FB46931B7807ECA7834E8");
}

// Inputs include two-, three- and four-byte UTF-8 characters and a 100000-byte text; each must
// give a well-formed digest, the same on every call.
TEST(EncryptPassword, AlwaysADigestAndDeterministic) {
  for (const std::string& s : std::vector<std::string>{"x", "p\xC3\xA4sswort", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", std::string(100000, 'a')}) {
    EXPECT_TRUE(IsDigest(EncryptPassword(s))) << s.substr(0, 10);
    EXPECT_EQ(EncryptPassword(s), EncryptPassword(s));
  }
  // Characters Windows-1252 has map to their single byte, others to '?'.
  EXPECT_EQ(EncryptPassword("\xF0\x9F\x98\x80"), EncryptPassword("?"));
  EXPECT_EQ(EncryptPassword("\xE4\xB8\xAD"), EncryptPassword("?"));
  EXPECT_NE(EncryptPassword("\xC3\xA4"), EncryptPassword("?"));
}

// The digest stands in for the plain password, and a pass file's content is taken as that digest
// byte for byte. A trailing CRLF is not stripped, so the login becomes the digest of the content
// with the CRLF included.
TEST(LoginPassword, PlainEncryptedAndPassFileAgree) {
  const std::string digest = EncryptPassword("secret");
  const std::string login = LoginPassword(Credential("secret", true, false));
  EXPECT_EQ(LoginPassword(Credential(digest, true, true)), login);

  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Sub("pass"), digest);
  testsupport::WriteFile(dir.Sub("pass_nl"), digest + "\r\n");
  EXPECT_EQ(LoginPassword(Credential(dir.Sub("pass"), false, true)), login);
  EXPECT_NE(LoginPassword(Credential(dir.Sub("pass_nl"), false, true)), login);
  EXPECT_EQ(LoginPassword(Credential(dir.Sub("pass_nl"), false, true)), EncryptPassword(digest + "\r\n"));

  // A missing or unreadable pass file gives an empty login password.
  EXPECT_EQ(LoginPassword(Credential(dir.Sub("missing"), false, true)), "");
  // A folder given as pass file also yields an empty login password.
  EXPECT_EQ(LoginPassword(Credential(dir.path(), false, true)), "");
}

TEST(LoginPassword, PassFileBytesAreWindows1252) {
  testsupport::TempDir dir;
  std::string ascii;
  for (int b = 1; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  // 0x80 is the euro sign, 0xE4 a-umlaut, 0x81 unassigned (kept as U+0081).
  testsupport::WriteFile(dir.Sub("pass"), ascii + "\x80\xE4\x81");
  // The expectation is written in UTF-8, so it holds only if the file bytes were decoded as
  // Windows-1252 before digesting.
  EXPECT_EQ(LoginPassword(Credential(dir.Sub("pass"), false, true)),
            EncryptPassword(ascii + "\xE2\x82\xAC\xC3\xA4\xC2\x81"));
}

TEST(AuthAnswers, FollowTheChallengeScheme) {
  // The first answer digests the challenge, user and challenge again, here "c1mec1". The later
  // answer wraps that digest in two copies of the challenge and appends the address.
  EXPECT_EQ(FirstAuthAnswer("c1", "me"), EncryptPassword("c1mec1"));
  EXPECT_EQ(LaterAuthAnswer("c2", "me", "10.0.0.1"), EncryptPassword("c2" + EncryptPassword("c2mec2") + "c2" + "10.0.0.1"));
}

// The documented sample of the base provider's 40-bit key derivation.
TEST(ProtectedPassword, FortyBitKeyDerivationMatchesSample) {
  const std::string hash("\x73\x40\xe6\xe2\x74\xb8\xea\x39\x93\x95\xaa\x29\xd6\x38\xb5\x2a", 16);
  std::string input;
  for (int i = 0; i < 32; ++i) input.push_back(static_cast<char>(i));
  // With 40 bits the derived key drives RC4 over the bytes 0 to 31. With 128 bits the hash itself
  // is the key.
  EXPECT_EQ(Hex(credentials::Rc4(credentials::Rc4KeyFromHash(hash, 40), input)),
            "26 59 de 24 44 fa 36 9c 11 0c bb 9d b6 a2 bd 24 04 2e e3 ba 72 76 f3 27 "
            "8d d5 b4 2f 56 cf f8 c9");
  EXPECT_EQ(credentials::Rc4KeyFromHash(hash, 128), hash);
}

using testsupport::MakeProtectedPassword;

TEST(ProtectedPassword, DecodesWhatEitherProviderMade) {
  struct Case {
    std::string plain;
    std::vector<size_t> markers;
  };
  // The same text is tried with a marker at its start, in its middle, at its end and at several
  // places, plus a multibyte text and a one-character text.
  const Case cases[] = {
      {"keystore-pass", {0}},
      {"keystore-pass", {5}},
      {"keystore-pass", {13}},
      {"keystore-pass", {0, 4, 13}},
      {"p\xC3\xA4ss \xE2\x82\xAC \xF0\x9F\x98\x80", {3}},
      {"x", {1}},
  };
  for (const Case& c : cases) {
    for (int bits : {128, 40}) {
      EXPECT_EQ(DecodeProtectedPassword(MakeProtectedPassword(c.plain, c.markers, bits)), c.plain)
          << c.plain << " bits " << bits << " markers " << c.markers.size();
    }
    EXPECT_EQ(DecodeProtectedPassword(MakeProtectedPassword(c.plain, c.markers, 128, false)), c.plain) << "lower-case hex";
  }
  // Without a marker the 128-bit provider's text still decodes.
  EXPECT_EQ(DecodeProtectedPassword(MakeProtectedPassword("no-marker", {}, 128)), "no-marker");
}

TEST(ProtectedPassword, OddLengthsAndBadInput) {
  const std::string good = MakeProtectedPassword("abc", {1}, 128);
  // Characters past the last whole group of four are ignored.
  for (const char* tail : {"0", "AB", "F0F"}) EXPECT_EQ(DecodeProtectedPassword(good + tail), "abc") << tail;
  EXPECT_EQ(DecodeProtectedPassword(""), "");
  // Shorter than one group, so nothing is decoded.
  EXPECT_EQ(DecodeProtectedPassword("ABC"), "");
  // A group that is not hexadecimal spoils the whole text.
  std::string bad = good;
  // One non-hex character, a space inside a group or a sign character makes the whole result
  // empty.
  bad[5] = 'G';
  EXPECT_EQ(DecodeProtectedPassword(bad), "");
  EXPECT_EQ(DecodeProtectedPassword(good.substr(0, 4) + " 12A" + good.substr(8)), "");
  EXPECT_EQ(DecodeProtectedPassword("+123"), "");
}

}  // namespace
