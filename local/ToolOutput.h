// Decoding what a tool writes. Output is data: any bytes are accepted and
// turned into UTF-8 text without failing.
#pragma once

#include <string>
#include <vector>

namespace local {

// Bytes without a byte-order mark: UTF-8 when they are well-formed UTF-8 (what
// tools write here), otherwise the ANSI code page (Windows-1252).
std::string DecodeAnsi(const std::string& bytes);

// Decodes a piece of a stream. Bytes that may start a UTF-8 sequence the next
// piece completes are kept in pending; final flushes them.
std::string DecodeAnsiPiece(std::string* pending, const char* data, size_t size, bool final);

// Bytes with an optional byte-order mark (UTF-8, UTF-16 LE or BE); without one
// as DecodeAnsi.
std::string DecodeText(const std::string& bytes);

// Lines of a text; a line ends at CR, LF or CR LF. A final line without an end
// counts; an empty text has no lines.
std::vector<std::string> TextToLines(const std::string& text);

}  // namespace local
