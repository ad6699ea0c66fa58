// The value codec of row fields, the same at both ends: a value of a kind
// written into a row, and a field read back as a value of a kind. Texts and
// streams longer than the row takes leave their rest to be sent in pieces;
// read back, they give the bytes the row holds and whether more follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "transport/RowBuffer.h"

class PieceSource;

namespace row {

enum class ValueKind { Text, Integer, Boolean, Json, Stream, Callback, Other };

// --- Writing ---
// A text field; the encoded bytes past inlineLimit are left in rest (empty
// when the whole text fits).
void WriteText(std::string& out, const std::string& utf8, size_t inlineLimit, std::string* rest);
// A stream field of up to inlineLimit bytes read from source; true when
// more follow in pieces.
bool WriteStream(std::string& out, PieceSource& source, size_t inlineLimit);
// A JSON field holding the value's ASCII form.
void WriteJson(std::string& out, const nlohmann::json& value);

// --- Reading ---
struct FieldValue {
  bool null = true;
  int64_t number = 0;
  bool boolean = false;
  nlohmann::json json;
  std::string held;   // Text, Stream: the bytes in the row (a text still encoded)
  bool more = false;  // Text, Stream: the rest follows in pieces
};
// Field f of rowBytes read as kind (Other reads as null). Raises RemoteError:
// "Invalid JSON header byte encountered", "JSON byte stream cannot be parsed
// correctly into a JSON value", "Unexpected header" (a text field of another
// form), "Integer field too long for parameter N".
FieldValue ReadValue(const std::string& rowBytes, const Field& f, ValueKind kind, size_t ordinal);
// A text whose bytes are all there (held and pieces joined), as UTF-8.
std::string TextOf(const std::string& encoded);

}  // namespace row
