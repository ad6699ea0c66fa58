// The binary row that carries parameter values: one field per parameter, each
// led by a header byte telling its kind and length. This file holds the field
// encoders, the field parser (bounds-checked: a field never reaches past the
// row), and the text encoding with its FF switch to two-byte units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace row {

constexpr uint8_t kNull = 0xC0;
constexpr uint8_t kCallback = 0x02;
constexpr size_t kMaxInline = 65535;

// Text <-> row bytes: units up to 254 as one byte; from the first unit above
// 254 on, FF then every unit as two bytes big-endian.
std::string EncodeText(const std::u16string& text);
// Odd trailing byte after FF is dropped.
std::u16string DecodeText(const std::string& bytes);

// --- Encoders: append one field to out ---
void PutNull(std::string& out);
void PutBool(std::string& out, bool value);
void PutInt(std::string& out, int64_t value);  // Int8 to Int64 alike
void PutCallback(std::string& out);
// A text or stream field holding bytes; more = bit 64 (pieces follow).
// bytes.size() must be at most 65535.
void PutBytes(std::string& out, const char* bytes, size_t size, bool more);
// Text field of already encoded bytes. Returns the number of bytes placed in
// the row (less than encoded.size() when the rest must follow in pieces).
size_t PutEncodedText(std::string& out, const std::string& encoded, size_t inlineLimit);
void PutJson(std::string& out, const std::string& asciiJson);

// One parsed field.
enum class FieldKind { Null, Short, Long, Callback, Json, BlobHeader, ZeroText };
struct Field {
  FieldKind kind = FieldKind::Null;
  uint8_t header = 0;
  size_t offset = 0;       // of the header byte
  size_t dataOffset = 0;   // of the field's bytes
  size_t dataSize = 0;     // bytes held in the row
  size_t totalSize = 0;    // header and bytes
  uint32_t blobSize = 0;   // BlobHeader: announced size
  bool flag() const { return (header & 0x40) != 0; }  // sign, true, or more pieces
};

// Parses the field at offset. False with an error text when it is malformed or
// runs past the row's end.
bool ParseField(const std::string& rowBytes, size_t offset, Field* field, std::string* error);

// Decoders for a parsed field.
bool FieldBool(const Field& f);
// False when the magnitude is longer than 8 bytes.
bool FieldInt(const std::string& rowBytes, const Field& f, int64_t* value);

}  // namespace row

// A row with its fields located by ordinal. The generation advances each time
// the content is replaced, so values decoded earlier are read anew.
class RowBuffer {
 public:
  void Reset(std::string bytes);
  const std::string& Bytes() const { return bytes_; }
  uint64_t Generation() const { return generation_; }
  void NextGeneration() { ++generation_; }
  // Field k: from the current field when not past k, else from field 0.
  // Raises RemoteError when the row has no well-formed field k.
  const row::Field& FieldAt(size_t k);

 private:
  std::string bytes_;
  uint64_t generation_ = 0;
  size_t currentIndex_ = 0;
  row::Field current_;
  bool haveCurrent_ = false;
};
