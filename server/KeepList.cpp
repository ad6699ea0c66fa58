/*
 * Reads a keep list for CleanDir and turns each line into a normalised key relative to the
 * directory being cleaned. LineReader detects a UTF-8 or UTF-16 byte-order mark in the first three
 * bytes and otherwise decodes the text as Windows-1252, handing out one line at a time with line
 * breaks removed. ReadKeepList strips the directory prefix, resolves "." and ".." by name, and
 * stores each line through KeepKey, the same function CleanDir uses to look up entries, so both
 * sides compare lowercase paths separated by backslashes.
 */
#include "server/KeepList.h"

#include "common/Text.h"

namespace srv {
namespace {

constexpr size_t kMaxLine = 64 * 1024;

// Windows-1252 code points of the bytes 0x80..0x9F (undefined ones map to themselves).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string FromCp1252(const std::string& bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  // Bytes below 0x80 and from 0xA0 upward map to the same code point; only the 0x80 to 0x9F range
  // goes through the table.
  for (unsigned char c : bytes) units += (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : char16_t(c);
  return text::Utf16ToUtf8(units);
}

enum class Encoding { Utf8, Utf16LE, Utf16BE, Ansi };

// Splits a stream into lines, decoding each as the byte-order mark says.
class LineReader {
 public:
  explicit LineReader(TStream& stream) : stream_(stream) {}

  // False at the end; *error is set for a line beyond kMaxLine.
  bool Next(std::string* line, std::string* error) {
    for (;;) {
      if (TakeLine(line)) return true;
      if (eof_) {
        if (bytes_.empty() && units_.empty()) return false;
        *line = Decode();
        return true;
      }
      // This limit is checked only when no complete line is buffered, so it catches a single
      // overlong line rather than a large file.
      if (bytes_.size() > kMaxLine * 2 || units_.size() > kMaxLine) {
        *error = "List file line too long";
        return false;
      }
      Fill();
    }
  }

 private:
  void Fill() {
    char buffer[16384];
    int64_t n = stream_.Read(buffer, sizeof buffer);
    if (n <= 0) {
      eof_ = true;
    } else {
      pending_.append(buffer, static_cast<size_t>(n));
    }
    if (!started_) {
      // Encoding detection waits until there are three bytes or the stream has ended. Without a
      // byte-order mark the encoding stays Ansi.
      if (pending_.size() < 3 && !eof_) return;  // wait for a possible mark
      started_ = true;
      if (text::StartsWith(pending_, "\xEF\xBB\xBF")) {
        encoding_ = Encoding::Utf8, pending_.erase(0, 3);
      } else if (text::StartsWith(pending_, "\xFF\xFE")) {
        encoding_ = Encoding::Utf16LE, pending_.erase(0, 2);
      } else if (text::StartsWith(pending_, "\xFE\xFF")) {
        encoding_ = Encoding::Utf16BE, pending_.erase(0, 2);
      }
    }
    if (encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE) {
      size_t i = 0;
      // An odd trailing byte stays in pending_ until the next read completes the pair.
      for (; i + 1 < pending_.size(); i += 2) {
        unsigned char a = pending_[i], b = pending_[i + 1];
        units_ += encoding_ == Encoding::Utf16LE ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
      }
      pending_.erase(0, i);
    } else {
      bytes_ += pending_;
      pending_.clear();
    }
  }

  bool TakeLine(std::string* line) {
    if (encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE) {
      size_t nl = units_.find(u'\n');
      if (nl == std::u16string::npos) return false;
      std::u16string raw = units_.substr(0, nl);
      units_.erase(0, nl + 1);
      *line = text::Utf16ToUtf8(raw);
    } else {
      size_t nl = bytes_.find('\n');
      if (nl == std::string::npos) return false;
      std::string raw = bytes_.substr(0, nl);
      bytes_.erase(0, nl + 1);
      *line = encoding_ == Encoding::Utf8 ? raw : FromCp1252(raw);
    }
    // CRLF line endings lose their carriage return here.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }

  // Returns the last line when it has no trailing newline.
  std::string Decode() {
    std::string line = (encoding_ == Encoding::Utf8)   ? bytes_
                       : (encoding_ == Encoding::Ansi) ? FromCp1252(bytes_)
                                                       : text::Utf16ToUtf8(units_);
    bytes_.clear();
    units_.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  TStream& stream_;
  Encoding encoding_ = Encoding::Ansi;
  bool started_ = false;
  bool eof_ = false;
  std::string pending_;   // bytes not yet decoded
  std::string bytes_;     // decoded byte text (UTF-8 or 1252)
  std::u16string units_;  // decoded UTF-16 text
};

}  // namespace

// Slashes become backslashes, and empty and "." parts are dropped. For example, "Bin/./Debug\"
// becomes "bin\debug".
std::string KeepKey(const std::string& relative) {
  std::string key;
  for (const std::string& part : text::Split(text::ReplaceAll(relative, "/", "\\"), '\\')) {
    if (part.empty() || part == ".") continue;
    if (!key.empty()) key += '\\';
    key += part;
  }
  return text::LowerCase(key);
}

bool ReadKeepList(TStream& stream, const std::vector<std::string>& dirForms, std::set<std::string>* keys,
                  std::string* error) {
  error->clear();
  LineReader reader(stream);
  std::string line;
  while (reader.Next(&line, error)) {
    line = text::ReplaceAll(line, "/", "\\");
    for (const std::string& form : dirForms) {
      std::string prefix = form;
      while (!prefix.empty() && prefix.back() == '\\') prefix.pop_back();
      // Only the first matching directory form is stripped. For example, with form "work\app", the
      // line "work/app/bin/x.o" becomes "bin\x.o".
      if (!prefix.empty() && text::StartsWith(line, prefix + "\\")) {
        line.erase(0, prefix.size() + 1);
        break;
      }
    }
    // Resolve "." and ".." by name; a line that climbs out names nothing inside.
    std::vector<std::string> parts;
    bool outside = false;
    for (const std::string& part : text::Split(line, '\\')) {
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        // ".." removes the previous part. For example, "a\..\b" becomes "b", while a line starting
        // with ".." is dropped.
        if (parts.empty()) outside = true;
        else parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    if (outside || parts.empty()) continue;
    std::string relative;
    for (const std::string& part : parts) relative += (relative.empty() ? "" : "\\") + part;
    keys->insert(KeepKey(relative));
  }
  // False only when the reader reported an overlong line; the keys read before it stay in the set.
  return error->empty();
}

}  // namespace srv
