// The numbers the wire gives names to: data type codes and sub-types of a
// parameter description, its flag bits and directions, and the codes a
// callback request carries. Client and server both speak in these names.
#pragma once

#include <cstdint>

namespace wire_type {

// Data type codes of a parameter description.
constexpr int32_t kNarrowText = 1;
constexpr int32_t kDate = 2;
constexpr int32_t kBlob = 3;
constexpr int32_t kBoolean = 4;
constexpr int32_t kInt16 = 5;
constexpr int32_t kInt32 = 6;
constexpr int32_t kDouble = 7;
constexpr int32_t kBcd = 8;
constexpr int32_t kBytes = 9;
constexpr int32_t kTime = 10;
constexpr int32_t kDateTime = 11;
constexpr int32_t kUInt16 = 12;
constexpr int32_t kVarBytes = 15;
constexpr int32_t kCursor = 17;
constexpr int32_t kInt64 = 18;
constexpr int32_t kAdt = 20;
constexpr int32_t kArray = 21;
constexpr int32_t kTable = 23;
constexpr int32_t kTimestamp = 24;
constexpr int32_t kFmtBcd = 25;
constexpr int32_t kWideText = 26;
constexpr int32_t kSingle = 27;
constexpr int32_t kInt8 = 28;
constexpr int32_t kUInt8 = 29;
constexpr int32_t kBinaryBlob = 33;
constexpr int32_t kConnection = 34;
constexpr int32_t kStream = 35;
constexpr int32_t kTimestampOffset = 36;
constexpr int32_t kJson = 37;
constexpr int32_t kCallback = 38;

// Sub-types that make a member of the blob family a memo text.
constexpr int32_t kSubNarrowMemo = 22;
constexpr int32_t kSubWideMemo = 32;
constexpr int32_t kSubNarrowMemoAlt = 33;

}  // namespace wire_type

namespace wire_flag {
// Flag bits of a parameter description.
constexpr int32_t kFromServer = 128;  // added to every description read from a server
constexpr int32_t kLiteral = 512;     // a literal value follows the flags
}  // namespace wire_flag

namespace wire_direction {
constexpr int32_t kIn = 1;
constexpr int32_t kOut = 2;
constexpr int32_t kInOut = 3;
constexpr int32_t kReturn = 4;
}  // namespace wire_direction

namespace wire_callback {
// Element 1 of a callback request: the argument is a JSON value.
constexpr int32_t kJsonArgument = 1;
}  // namespace wire_callback
