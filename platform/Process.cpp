// The portable half of the process layer: splitting and joining command lines.
#include "platform/Process.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: quotes group blanks, backslashes are plain characters.
size_t TakeProgram(const std::string& line, size_t i, std::string* out) {
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      // A quote only toggles grouping and is dropped, so a quoted path comes back without its
      // quotes.
      quoted = !quoted;
    } else if (IsBlank(c) && !quoted) {
      break;
    } else {
      out->push_back(c);
    }
  }
  return i;
}

// One argument after the program, by the C runtime's rules.
size_t TakeArgument(const std::string& line, size_t i, std::string* out) {
  bool quoted = false;
  while (i < line.size()) {
    char c = line[i];
    if (c == '\\') {
      // A run of backslashes counts only before a quote: three then a quote give one backslash and
      // a literal quote, two give one backslash and leave the quote to toggle grouping on the next
      // pass.
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        out->append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          out->push_back('"');
          ++i;
        }
      } else {
        out->append(slashes, '\\');
      }
      continue;
    }
    if (c == '"') {
      // Inside quotes a doubled quote is one literal quote and grouping stays on.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        out->push_back('"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    if (IsBlank(c) && !quoted) break;
    out->push_back(c);
    ++i;
  }
  return i;
}

}  // namespace

std::string QuoteArgument(const std::string& arg) {
  // Left bare only when non-empty and free of blanks, tabs and quotes; an empty argument becomes
  // "" so that it survives the split.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are doubled only before a quote (plus one to escape it) and before the closing
    // quote; elsewhere they stay literal. Example: a\"b gives "a\\\"b".
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string JoinCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = "\"" + program + "\"";
  for (const std::string& arg : args) line += " " + QuoteArgument(arg);
  return line;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  // A line of blanks only gives no arguments, not even an empty program name.
  if (i >= commandLine.size()) return args;
  std::string program;
  i = TakeProgram(commandLine, i, &program);
  args.push_back(std::move(program));
  for (;;) {
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    if (i >= commandLine.size()) break;
    std::string arg;
    i = TakeArgument(commandLine, i, &arg);
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform
