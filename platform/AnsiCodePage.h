// The system's single-byte ("ANSI") code page: Windows-1252 on POSIX systems,
// the system's own on Windows. Used where the program turns text into the
// bytes a Windows program would see (password digests, pass files).
#pragma once

#include <string>

namespace platform {

// UTF-8 text to code-page bytes; a character the code page lacks becomes '?'.
std::string Utf8ToAnsi(const std::string& text);
// Code-page bytes to UTF-8 text; every byte maps to one character.
std::string AnsiToUtf8(const std::string& bytes);

}  // namespace platform
