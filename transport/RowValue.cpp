/*
 * Turns call values into row fields and row fields back into values, using the field encoders and
 * the parser of RowBuffer. Texts go from UTF-8 to UTF-16 and then to the row's text bytes, and
 * anything past the inline limit is handed back for the caller to send in pieces.
 */
#include "transport/RowValue.h"

#include <algorithm>

#include "common/Text.h"
#include "transport/JsonAscii.h"
#include "transport/MessageWriter.h"
#include "transport/RemoteError.h"
#include "transport/WireJson.h"

namespace row {

void WriteText(std::string& out, const std::string& utf8, size_t inlineLimit, std::string* rest) {
  std::string encoded = EncodeText(text::Utf8ToUtf16(utf8));
  size_t placed = PutEncodedText(out, encoded, inlineLimit);
  rest->clear();
  if (placed < encoded.size()) *rest = encoded.substr(placed);
}

bool WriteStream(std::string& out, PieceSource& source, size_t inlineLimit) {
  std::string bytes(inlineLimit, '\0');
  size_t n = source.Read(bytes.data(), inlineLimit);
  // An empty read is written as a final empty field, so no piece follows even when the source is
  // not yet exhausted.
  bool more = n > 0 && !source.Exhausted();
  PutBytes(out, bytes.data(), n, more);
  return more;
}

void WriteJson(std::string& out, const nlohmann::json& value) { PutJson(out, ToAsciiJson(value)); }

FieldValue ReadValue(const std::string& rowBytes, const Field& f, ValueKind kind, size_t ordinal) {
  FieldValue v;
  // A null field reads as null whatever kind was asked for.
  if (f.kind == FieldKind::Null) return v;
  v.null = false;
  switch (kind) {
    case ValueKind::Json: {
      if (f.kind != FieldKind::Json) throw RemoteError(0, "Invalid JSON header byte encountered");
      const char* start = rowBytes.data() + f.dataOffset;
      v.json = wire::ParseJson(start, start + f.dataSize);
      if (v.json.is_discarded()) throw RemoteError(0, "JSON byte stream cannot be parsed correctly into a JSON value");
      return v;
    }
    case ValueKind::Boolean:
      v.boolean = FieldBool(f);
      return v;
    case ValueKind::Integer:
      if (!FieldInt(rowBytes, f, &v.number)) {
        throw RemoteError(remote_code::kProtocol, "Integer field too long for parameter " + std::to_string(ordinal));
      }
      return v;
    case ValueKind::Text:
      // A stream accepts any field form; a text refuses callback and JSON fields and otherwise
      // reads its bytes the way a stream does.
      if (f.kind == FieldKind::Callback || f.kind == FieldKind::Json) throw RemoteError(0, "Unexpected header");
      [[fallthrough]];
    case ValueKind::Stream:
      v.held = rowBytes.substr(f.dataOffset, f.dataSize);
      // A blob header always means more follows; every other form relies on the 0x40 flag.
      v.more = f.kind == FieldKind::BlobHeader || f.flag();
      return v;
    case ValueKind::Callback:
      v.null = f.kind != FieldKind::Callback;
      return v;
    case ValueKind::Other:
      break;
  }
  v.null = true;  // kinds no call uses stay unreadable
  return v;
}

std::string TextOf(const std::string& encoded) { return text::Utf16ToUtf8(DecodeText(encoded)); }

}  // namespace row
