// Console output on Windows. A real console is written in UTF-16 through
// WriteConsoleW, so every character shows whatever the code page; a pipe or
// file gets the bytes of the console's output code page (the ANSI code page
// when the process has no console), or UTF-8 after SetConsoleUtf8(true).
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "common/Text.h"
#include "platform/Console.h"
#include "platform/windows/WideText.h"

namespace platform {

const char* const kLineBreak = "\r\n";

namespace {

struct ConsoleState {
  bool utf8 = false;  // -u8 given
  UINT codePage = CP_ACP;
  std::string thousandsSep = ",";
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// One character (one UTF-16 unit or a surrogate pair) in the code page; false
// when the code page lacks it.
bool EncodeChar(UINT codePage, const wchar_t* ch, int units, std::string* out) {
  char buffer[16];
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, ch, units, buffer, sizeof buffer, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  out->append(buffer, static_cast<size_t>(n));
  return true;
}

// Text in a single- or double-byte code page; each character it lacks, a
// surrogate pair included, becomes one "?".
std::string EncodeInCodePage(UINT codePage, const std::wstring& wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size();) {
    int units = 1;
    if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
      units = 2;
    if (wide[i] < 0x80) {
      out += static_cast<char>(wide[i]);  // ASCII is the same in every code page we meet
    } else if (!EncodeChar(codePage, wide.data() + i, units, &out)) {
      out += '?';
    }
    i += static_cast<size_t>(units);
  }
  return out;
}

// The console behind standard output, or null when it is a pipe or a file.
HANDLE ConsoleOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode) ? out : nullptr;
}

}  // namespace

void InitConsole() {
  ConsoleState& st = State();
  // Line breaks are written as they are: no "\n" to "\r\n" of the C runtime.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  UINT consoleCp = GetConsoleOutputCP();
  st.codePage = consoleCp != 0 ? consoleCp : GetACP();
  wchar_t sep[8] = {};
  int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, sep, 8);
  st.thousandsSep = n > 1 ? Narrow(sep, static_cast<size_t>(n - 1)) : std::string(",");
}

void SetConsoleUtf8(bool utf8) {
  std::fflush(stdout);
  State().utf8 = utf8;
}

std::string ConsoleEncode(const std::string& text) {
  const ConsoleState& st = State();
  if (st.utf8 || st.codePage == CP_UTF8) return text;
  return EncodeInCodePage(st.codePage, Wide(text));
}

namespace {
// Text as it stands (line breaks included) to the console in UTF-16, or to a
// pipe or file in the output encoding; flushed either way.
void WriteOut(const std::string& text) {
  if (HANDLE console = ConsoleOutput()) {
    std::fflush(stdout);
    std::wstring wide = Wide(text);
    const wchar_t* p = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left), written = 0;
      if (!WriteConsoleW(console, p, chunk, &written, nullptr) || written == 0) break;
      p += written;
      left -= written;
    }
    return;
  }
  std::string encoded = ConsoleEncode(text);
  std::fwrite(encoded.data(), 1, encoded.size(), stdout);
  std::fflush(stdout);
}
}  // namespace

// "\r\n" inside the text is already the platform's line break.
void ConsoleWriteLine(const std::string& text) { WriteOut(text + kLineBreak); }

void ConsoleWrite(const std::string& text) { WriteOut(text); }

bool StdoutIsTerminal() { return ConsoleOutput() != nullptr; }

int TerminalWidth() {
  HANDLE console = ConsoleOutput();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console || !GetConsoleScreenBufferInfo(console, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void ConsoleFlush() { std::fflush(stdout); }

bool WriteStandardStream(int stream, const void* data, int64_t count) {
  if (stream != 1 && stream != 2) return false;
  std::fflush(stream == 1 ? stdout : stderr);
  HANDLE out = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return false;
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    DWORD chunk = count > (1 << 20) ? (1 << 20) : static_cast<DWORD>(count), written = 0;
    if (!WriteFile(out, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    count -= written;
  }
  return true;
}

std::string FormatThousands(int64_t value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  size_t lead = digits.size() % 3;
  if (lead == 0) lead = 3;
  std::string out = digits.substr(0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) out += State().thousandsSep + digits.substr(i, 3);
  return value < 0 ? "-" + out : out;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide) {
    for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    return args;
  }
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

}  // namespace platform
