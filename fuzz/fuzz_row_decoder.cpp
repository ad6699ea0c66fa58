// The row decoder on arbitrary bytes: every field located, its integer and
// text decoded, the JSON block parsed.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "transport/RowBuffer.h"
#include "transport/WireJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RowBuffer row;
  row.Reset(std::string(reinterpret_cast<const char*>(data), size));
  for (size_t k = 0; k < 64; ++k) {
    try {
      const row::Field& f = row.FieldAt(k);
      if (f.dataOffset + f.dataSize > row.Bytes().size()) __builtin_trap();
      int64_t n;
      row::FieldInt(row.Bytes(), f, &n);
      std::string bytes = row.Bytes().substr(f.dataOffset, f.dataSize);
      row::DecodeText(bytes);
      if (f.kind == row::FieldKind::Json) (void)wire::ParseJson(bytes);
    } catch (const std::exception&) {
      break;
    }
  }
  // Re-reading an earlier field after later ones starts over from field 0.
  try {
    row.FieldAt(1);
    row.FieldAt(0);
  } catch (const std::exception&) {
  }
  return 0;
}
