// Password transforms: the one-way digest stored in profiles and sent at
// login, the answers to the server's challenges, and the decoding of the
// reversible protected passwords handed to the local signing tools.
#pragma once

#include <string>

#include "credentials/RACredential.h"

// The one-way form of a password: 32 upper-case hexadecimal digits.
std::string EncryptPassword(const std::string& text);

// The password the session sends for a credential: the digest of the
// encrypted password, of the digest of a plain one, or of a pass file's whole
// content (empty when the file cannot be read).
std::string LoginPassword(const TRACredential& credential);

// Answers to the server's challenge: the first one, and every later one.
std::string FirstAuthAnswer(const std::string& challenge, const std::string& name);
std::string LaterAuthAnswer(const std::string& challenge, const std::string& name, const std::string& address);

// The plain text of a protected password (hexadecimal UTF-16 code units of an
// RC4-protected text); empty when it cannot be decoded.
std::string DecodeProtectedPassword(const std::string& protectedPassword);

namespace credentials {

// The constants of the transforms.
extern const char* const kFirstPassPhrase;
extern const char* const kSecondPassPhrase;
extern const char* const kMarker;

// The RC4 key the Windows cryptographic providers derive from an MD5 hash:
// the whole hash for 128 bits, the first 5 bytes and 11 zero bytes for the
// 40-bit base provider.
std::string Rc4KeyFromHash(const std::string& md5Hash, int keyBits);
// RC4 over bytes with a key of 5 to 256 bytes.
std::string Rc4(const std::string& key, const std::string& bytes);
std::string Md5(const std::string& bytes);
// The key derived from a pass phrase: MD5 of its UTF-16LE bytes.
std::string PassPhraseKey(const std::string& passPhrase, int keyBits);

}  // namespace credentials
