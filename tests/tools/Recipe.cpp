#include "tests/tools/Recipe.h"

#include <cstdlib>

namespace standin {

std::string JoinArgs(const std::vector<std::string>& args) {
  std::string all;
  // A blank goes only between items, so {"a","b"} gives "a b" and an empty list gives "".
  for (size_t i = 0; i < args.size(); ++i) all += (i ? " " : "") + args[i];
  return all;
}

std::string Substitute(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '$' && next == '*') {
      out += JoinArgs(args);
      ++i;
    } else if (text[i] == '$' && next >= '1' && next <= '9') {
      // $n picks args[n-1], and only one digit is read: "$12" is the first argument followed by
      // "2". A "$" before anything else is copied as it is.
      const size_t n = static_cast<size_t>(next - '1');
      if (n < args.size()) out += args[n];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DecodeEscapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[i + 1];
    if (c == 'n' || c == 'r' || c == 't' || c == '\\') {
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : '\\';
      ++i;
    } else if (c == 'x' && i + 3 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool MatchesPattern(const std::string& pattern, const std::string& text) {
  // star remembers the last '*' seen and resume the text position it began at. For "a*c" against
  // "abbc", the mismatches at 'b' let the star take one more character each time until 'c'
  // matches.
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace standin
