// Console output. Text is UTF-8 inside the program; on its way out it is
// converted to the locale's character set (a character the set lacks becomes
// "?"), or written as UTF-8 after SetConsoleUtf8(true). Every line ends with
// the platform's line break, and a "\r\n" inside a text is printed as one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The platform's line break: "\n" on POSIX, "\r\n" on Windows.
extern const char* const kLineBreak;

// Adopts the user's locale for the character set and the number format.
// Called once at program start, before any output.
void InitConsole();
// True: standard output and standard error are written as UTF-8 from now on.
void SetConsoleUtf8(bool utf8);

// Writes text followed by a line break to standard output; the line leaves
// the program at once (terminals, pipes and files alike).
void ConsoleWriteLine(const std::string& text);
// Writes text converted as ConsoleWriteLine would, without a line break, and
// sends it at once: the live progress line ("\r" returns to its start).
void ConsoleWrite(const std::string& text);
// True when standard output is an interactive terminal (a console on Windows).
bool StdoutIsTerminal();
// Columns of the terminal on standard output; 0 when unknown or not a terminal.
int TerminalWidth();
// Text converted as ConsoleWriteLine would write it (without the line break).
std::string ConsoleEncode(const std::string& text);
void ConsoleFlush();
// Writes bytes unchanged (no conversion, no line-break translation) to
// standard output (stream 1) or standard error (stream 2). False when not
// all of them could be written.
bool WriteStandardStream(int stream, const void* data, int64_t count);

// value with the locale's thousands separator every three digits, "," where
// the locale defines none; no decimals. 1234567 -> "1,234,567" in the C locale.
std::string FormatThousands(int64_t value);

// The program's arguments as UTF-8 texts, without the program name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform
