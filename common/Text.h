// Text helpers: UTF-8 is the program's text; UTF-16 appears only where code
// units are counted (wire texts, the protected-password bytes).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// printf's format checking by the rules of the printf in use: MinGW-w64's
// own (C99, "%zu" and "%lld") rather than Microsoft's where it is the one.
#ifdef __MINGW_PRINTF_FORMAT
#define TD_PRINTF_FORMAT(fmt, first) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, first)))
#else
#define TD_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#endif

namespace text {

// Invalid UTF-8 sequences become U+FFFD; characters beyond the Basic
// Multilingual Plane become surrogate pairs.
std::u16string Utf8ToUtf16(const std::string& s);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& s);
// Number of UTF-16 code units the UTF-8 text converts to.
size_t Utf16Length(const std::string& s);
// True when s is well-formed UTF-8.
bool IsValidUtf8(const std::string& s);

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) TD_PRINTF_FORMAT(1, 2);
std::string FormatV(const char* fmt, va_list args);

std::string Trim(const std::string& s);  // blanks and control characters at both ends
std::string UpperCase(const std::string& s);  // ASCII letters only
std::string LowerCase(const std::string& s);  // ASCII letters only
bool SameText(const std::string& a, const std::string& b);  // ASCII case-insensitive
bool StartsWith(const std::string& s, const std::string& prefix);
bool EndsWith(const std::string& s, const std::string& suffix);
bool StartsWithText(const std::string& s, const std::string& prefix);  // case-insensitive
bool EndsWithText(const std::string& s, const std::string& suffix);    // case-insensitive
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to);
std::vector<std::string> Split(const std::string& s, char sep);

}  // namespace text
