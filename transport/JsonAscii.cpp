#include "transport/JsonAscii.h"

#include <cstdio>

#include "common/Text.h"

namespace {

void AppendEscape(std::string& out, unsigned unit) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\u%04X", unit & 0xFFFF);
  out += hex;
}

// Printable ASCII that needs no escape: the common case, copied as it is.
bool IsPlain(const std::string& utf8) {
  for (char c : utf8) {
    // Bytes of 0x80 and above fail this test whether char is signed or not, which sends any UTF-8
    // text to the escaping path.
    if (c < 32 || c > 126 || c == '"' || c == '\\' || c == '/') return false;
  }
  return true;
}

void AppendString(std::string& out, const std::string& utf8) {
  out += '"';
  if (IsPlain(utf8)) {
    out += utf8;
    out += '"';
    return;
  }
  for (char16_t unit : text::Utf8ToUtf16(utf8)) {
    switch (unit) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (unit >= 32 && unit < 127) out += static_cast<char>(unit);
        else AppendEscape(out, unit);
    }
  }
  out += '"';
}

void Append(std::string& out, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        // A comma goes before every member but the first, with no blanks anywhere.
        if (!first) out += ',';
        first = false;
        AppendString(out, it.key());
        out += ':';
        Append(out, it.value());
      }
      out += '}';
      break;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        Append(out, e);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::string:
      AppendString(out, v.get_ref<const std::string&>());
      break;
    default:  // numbers, Booleans, null: nlohmann's form is already ASCII
      out += v.dump();
  }
}

}  // namespace

std::string ToAsciiJson(const nlohmann::json& value) {
  std::string out;
  Append(out, value);
  return out;
}
