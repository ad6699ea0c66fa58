/*
 * Encodes values into the parameter row format, parses its fields back, and finds fields by
 * ordinal in a RowBuffer. Each Put function appends one field, and its header byte tells
 * ParseField how to decode it; bit 0x40 serves as the sign, the true value or the more-pieces
 * mark, all read by Field::flag. RowBuffer::FieldAt walks the fields with ParseField and keeps the
 * last field it parsed, so a later ordinal resumes from there instead of from the start of the
 * row.
 */
#include "transport/RowBuffer.h"

#include <cstring>

#include "transport/RemoteError.h"

namespace row {

std::string EncodeText(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (; i < text.size() && text[i] <= 254; ++i) out += static_cast<char>(text[i]);
  if (i == text.size()) return out;
  // From the first unit above 254 on, every unit takes two bytes after the FF, small ones
  // included; the limit of 254 means a one-byte unit can never be FF.
  out += '\xFF';
  for (; i < text.size(); ++i) {
    out += static_cast<char>(text[i] >> 8);
    out += static_cast<char>(text[i] & 0xFF);
  }
  return out;
}

std::u16string DecodeText(const std::string& bytes) {
  std::u16string out;
  size_t i = 0;
  for (; i < bytes.size() && static_cast<unsigned char>(bytes[i]) != 0xFF; ++i) {
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
  }
  if (i == bytes.size()) return out;
  for (++i; i + 1 < bytes.size(); i += 2) {
    out += static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                 static_cast<unsigned char>(bytes[i + 1]));
  }
  return out;
}

void PutNull(std::string& out) { out += static_cast<char>(kNull); }
void PutBool(std::string& out, bool value) { out += value ? '\x60' : '\x20'; }
void PutCallback(std::string& out) { out += static_cast<char>(kCallback); }

void PutInt(std::string& out, int64_t value) {
  // The magnitude is formed in unsigned arithmetic so INT64_MIN does not overflow, and the header
  // holds the sign and the byte count. E.g. -300: magnitude 0x012C, header 0x22, then 01 2C; 0 is
  // the header 0x60 alone.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int count = 0;
  for (uint64_t m = magnitude; m != 0; m >>= 8) ++count;
  out += static_cast<char>((value < 0 ? 0x20 : 0x60) + count);
  for (int i = count - 1; i >= 0; --i) out += static_cast<char>((magnitude >> (8 * i)) & 0xFF);
}

void PutBytes(std::string& out, const char* bytes, size_t size, bool more) {
  if (size == 0 && !more) {
    out += '\x20';
    return;
  }
  out += static_cast<char>(more ? 0x50 : 0x10);
  out += static_cast<char>((size >> 8) & 0xFF);
  out += static_cast<char>(size & 0xFF);
  out.append(bytes, size);
}

size_t PutEncodedText(std::string& out, const std::string& encoded, size_t inlineLimit) {
  size_t e = encoded.size();
  if (e > inlineLimit) {
    PutBytes(out, encoded.data(), inlineLimit, true);
    return inlineLimit;
  }
  // Under 32 bytes the length fits in the short header's low five bits.
  if (e < 32) {
    out += static_cast<char>(0x20 + e);
    out += encoded;
  } else {
    PutBytes(out, encoded.data(), e, false);
  }
  return e;
}

void PutJson(std::string& out, const std::string& asciiJson) {
  uint32_t n = static_cast<uint32_t>(asciiJson.size());
  out += '\x40';
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  out += asciiJson;
}

namespace {
uint32_t BigEndian(const std::string& b, size_t at, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
}  // namespace

bool ParseField(const std::string& b, size_t offset, Field* f, std::string* error) {
  const size_t size = b.size();
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + " at row offset " + std::to_string(offset);
    return false;
  };
  if (offset >= size) return fail("Row ends before the field");
  *f = Field();
  f->offset = offset;
  const uint8_t h = static_cast<uint8_t>(b[offset]);
  f->header = h;
  size_t lengthBytes = 0;
  // The tests run in this order because kinds share bits: long 0x50 and short 0x60 both carry
  // 0x40, so they must be matched before the JSON test.
  if (h >= 128) {
    f->kind = FieldKind::Null;
  } else if (h & 0x20) {
    f->kind = FieldKind::Short;
    f->dataSize = h & 0x1F;
  } else if (h == kCallback) {
    f->kind = FieldKind::Callback;
  } else if (h & 0x10) {
    f->kind = FieldKind::Long;
    lengthBytes = 2;
  } else if (h & 0x40) {
    f->kind = FieldKind::Json;
    lengthBytes = 4;
  } else if (h & 0x08) {
    f->kind = FieldKind::BlobHeader;
    // Header 0x08 holds only the four-byte size; any other blob header adds one byte whose low
    // five bits count the bytes kept in the row.
    if (size - offset < 5) return fail("Truncated blob header");
    f->blobSize = BigEndian(b, offset + 1, 4);
    if (h == 0x08) {
      f->dataOffset = f->totalSize = 5;
    } else {
      if (size - offset < 6) return fail("Truncated blob header");
      f->dataSize = static_cast<uint8_t>(b[offset + 5]) & 0x1F;
      f->dataOffset = 6;
    }
  } else if (h == 0) {
    // E.g. 00 'a' 'b' 00 gives dataSize 2 and totalSize 4, which counts the header and the
    // terminator; dataOffset is already absolute here.
    f->kind = FieldKind::ZeroText;
    const void* zero = std::memchr(b.data() + offset + 1, 0, size - offset - 1);
    if (!zero) return fail("Unterminated text");
    f->dataSize = static_cast<size_t>(static_cast<const char*>(zero) - (b.data() + offset + 1));
    f->dataOffset = 1;
    f->dataOffset += offset;
    f->totalSize = f->dataSize + 2;
    return true;
  } else {
    if (error) *error = "Unexpected header";
    return false;
  }
  if (lengthBytes) {
    if (size - offset - 1 < lengthBytes) return fail("Truncated field length");
    f->dataSize = BigEndian(b, offset + 1, static_cast<int>(lengthBytes));
    f->dataOffset = 1 + lengthBytes;
  } else if (f->kind == FieldKind::Short) {
    f->dataOffset = 1;
  } else if (f->kind != FieldKind::BlobHeader) {
    f->dataOffset = 1;
  }
  // Every field must end inside the row; the earlier checks keep this subtraction from going
  // negative.
  if (f->dataSize > size - offset - f->dataOffset) return fail("Field runs past the row");
  f->totalSize = f->dataOffset + f->dataSize;
  f->dataOffset += offset;
  return true;
}

bool FieldBool(const Field& f) { return f.kind != FieldKind::Null && f.flag(); }

bool FieldInt(const std::string& b, const Field& f, int64_t* value) {
  if (f.kind == FieldKind::Null) {
    *value = 0;
    return true;
  }
  if (f.dataSize > 8) return false;
  uint64_t m = 0;
  for (size_t i = 0; i < f.dataSize; ++i) m = (m << 8) | static_cast<unsigned char>(b[f.dataOffset + i]);
  // Without the flag the value is negative: a magnitude of 1 to 4 bytes is read as a signed 32-bit
  // number, kept when not positive, otherwise negated; e.g. 0x22 01 2C gives -300.
  int64_t s = static_cast<int64_t>(m);
  if (f.dataSize <= 4 && f.dataSize > 0) s = static_cast<int32_t>(static_cast<uint32_t>(m));
  if (f.flag()) *value = static_cast<int64_t>(m);  // marked positive: the magnitude as it stands
  else if (s <= 0) *value = s;
  else *value = static_cast<int64_t>(0 - m);
  return true;
}

}  // namespace row

void RowBuffer::Reset(std::string bytes) {
  bytes_ = std::move(bytes);
  haveCurrent_ = false;
  currentIndex_ = 0;
  ++generation_;
}

const row::Field& RowBuffer::FieldAt(size_t k) {
  size_t index = 0;
  size_t offset = 0;
  // Reading ordinals in ascending order parses each field once; asking for an earlier ordinal
  // restarts at field 0.
  if (haveCurrent_ && currentIndex_ <= k) {
    index = currentIndex_;
    offset = current_.offset;
  }
  std::string error;
  for (;;) {
    if (!row::ParseField(bytes_, offset, &current_, &error)) {
      haveCurrent_ = false;
      // Only an unknown header gets code 0. The cleared cursor makes the next call start again
      // from field 0.
      throw RemoteError(error == "Unexpected header" ? 0 : remote_code::kProtocol, error);
    }
    haveCurrent_ = true;
    currentIndex_ = index;
    if (index == k) return current_;
    offset += current_.totalSize;
    ++index;
  }
}
