/*
 * Console output for POSIX terminals. InitConsole must run first: it takes the locale from the
 * environment and records its character set and thousands separator in one process-wide state.
 * When that set is not UTF-8, it also opens an iconv converter. Text arrives as UTF-8;
 * ConsoleEncode passes it through when -u8 is set or the locale is UTF-8, and otherwise converts
 * one character at a time, writing '?' for anything the set cannot show.
 */
#include "platform/Console.h"

#include <iconv.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace platform {

const char* const kLineBreak = "\n";

namespace {

struct ConsoleState {
  bool utf8 = false;             // -u8 given
  bool localeIsUtf8 = true;      // the locale's set is UTF-8 itself
  std::string codeset = "UTF-8";
  std::string thousandsSep = ",";
  // -1 cast to iconv_t is iconv_open's failure value and here means no converter is open.
  iconv_t toLocale = reinterpret_cast<iconv_t>(-1);
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

bool IsUtf8Name(const std::string& name) {
  std::string lower;
  for (char c : name)
    if (c != '-' && c != '_') lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // Case, '-' and '_' are ignored, so "UTF-8", "utf8" and "Utf_8" all match.
  return lower == "utf8";
}

// Length of the UTF-8 sequence starting at s[i]; 0 when it is not well-formed.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len;
  uint32_t min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) len = 2, min = 0x80;
  else if ((c & 0xF0) == 0xE0) len = 3, min = 0x800;
  else if ((c & 0xF8) == 0xF0) len = 4, min = 0x10000;
  else return 0;
  if (i + len > s.size()) return 0;
  // Keeps the payload bits of the lead byte; for "é" (C3 A9) that is 0x03, then 0x03<<6 | 0x29
  // gives 0xE9, at least 0x80, so 2 is returned.
  uint32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms such as C0 80, values past U+10FFFF and surrogate halves are rejected.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// One character through iconv; false when the set lacks it.
bool ConvertChar(iconv_t cd, const char* in, size_t len, std::string* out) {
  char buffer[32];
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = len;
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  // Resets the converter's shift state so an earlier failed character does not affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // A character counts as converted only when all of its bytes were consumed.
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
  out->append(buffer, sizeof buffer - outLeft);
  return true;
}

// Bytes of the locale's set to UTF-8 (for the locale's own separator text).
std::string LocaleToUtf8(const std::string& bytes, const std::string& codeset) {
  if (bytes.empty() || IsUtf8Name(codeset)) return bytes;
  iconv_t cd = iconv_open("UTF-8", codeset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  // Each input byte becomes at most four UTF-8 bytes, plus slack.
  std::string out(bytes.size() * 4 + 8, '\0');
  char* inPtr = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // A separator that cannot be converted falls back to ",".
  if (rc == static_cast<size_t>(-1)) return ",";
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

void InitConsole() {
  ConsoleState& st = State();
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  st.codeset = codeset && *codeset ? codeset : "ANSI_X3.4-1968";
  st.localeIsUtf8 = IsUtf8Name(st.codeset);
  if (!st.localeIsUtf8) st.toLocale = iconv_open(st.codeset.c_str(), "UTF-8");
  const struct lconv* conv = std::localeconv();
  std::string sep = conv && conv->thousands_sep ? conv->thousands_sep : "";
  // An empty separator from the locale is replaced by ",".
  st.thousandsSep = sep.empty() ? std::string(",") : LocaleToUtf8(sep, st.codeset);
}

void SetConsoleUtf8(bool utf8) {
  std::fflush(stdout);
  State().utf8 = utf8;
}

std::string ConsoleEncode(const std::string& text) {
  ConsoleState& st = State();
  if (st.utf8 || st.localeIsUtf8) return text;
  bool haveIconv = st.toLocale != reinterpret_cast<iconv_t>(-1);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t len = Utf8SequenceLength(text, i);
    if (len == 0) {  // a byte that is not UTF-8
      out += '?';
      ++i;
      continue;
    }
    if (len == 1) {
      out += text[i];  // ASCII is the same in every set we meet
    } else if (!haveIconv || !ConvertChar(st.toLocale, text.data() + i, len, &out)) {
      out += '?';
    }
    i += len;
  }
  return out;
}

void ConsoleWriteLine(const std::string& text) {
  std::string line;
  line.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    // A CRLF pair becomes one kLineBreak; a lone CR is written unchanged.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      line += kLineBreak;
      ++i;
    } else {
      line += text[i];
    }
  }
  std::string encoded = ConsoleEncode(line);
  encoded += kLineBreak;
  std::fwrite(encoded.data(), 1, encoded.size(), stdout);
  std::fflush(stdout);
}

void ConsoleWrite(const std::string& text) {
  std::string encoded = ConsoleEncode(text);
  std::fwrite(encoded.data(), 1, encoded.size(), stdout);
  std::fflush(stdout);
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int TerminalWidth() {
  struct winsize size {};
  // 0 when stdout is not a terminal or its size cannot be read.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void ConsoleFlush() { std::fflush(stdout); }

bool WriteStandardStream(int stream, const void* data, int64_t count) {
  if (stream != 1 && stream != 2) return false;
  // Flushes stdio first so text already buffered by ConsoleWrite comes out before these raw bytes
  // written straight to descriptor 1 or 2.
  std::fflush(stream == 1 ? stdout : stderr);
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = write(stream, p, static_cast<size_t>(count));
    // Interrupted writes retry, and a short write continues where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= n;
  }
  return true;
}

std::string FormatThousands(int64_t value) {
  // Negating in unsigned arithmetic also handles the most negative value.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  size_t lead = digits.size() % 3;
  // 1234567 has 7 digits, so the lead group is 1 digit and the result is "1,234,567"; with 6
  // digits the lead is a full 3.
  if (lead == 0) lead = 3;
  out = digits.substr(0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) out += State().thousandsSep + digits.substr(i, 3);
  return value < 0 ? "-" + out : out;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  // Skips the program name; a null entry becomes an empty string.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

}  // namespace platform
