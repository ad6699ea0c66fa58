/*
 * Maps declared data type codes to value kinds, keeps a parameter's set value, writes that value
 * into the parameter row and decodes the value back from the command's result row. Setters fill
 * input_ and stamp it with the result row's generation at that moment. Getters go through
 * Current(), which returns input_ unless the result row is newer, and then decodes output_ once
 * per generation. Long text and stream values leave their rest in ctx.pending, by ordinal, to be
 * sent in pieces. Long result values are read through a PiecedStream from the ResultSource.
 */
#include "transport/RemoteParameter.h"

#include <algorithm>
#include <utility>

#include "common/Text.h"
#include "transport/MessageReader.h"
#include "transport/RemoteError.h"
#include "transport/MessageWriter.h"
#include "transport/PiecedStream.h"
#include "transport/JsonAscii.h"
#include "transport/RowBuffer.h"
#include "transport/RowValue.h"
#include "transport/WireJson.h"
#include "transport/WireTypes.h"

// Blob-like codes are split by subType: the two narrow memo sub-types give NarrowMemo, the wide
// one gives WideMemo, and any other gives Stream. For an unknown code, *kind is left untouched and
// false is returned.
bool ValueKindOf(int32_t dataType, int32_t subType, RemoteValueKind* kind) {
  using K = RemoteValueKind;
  namespace t = wire_type;
  switch (dataType) {
    case t::kNarrowText: *kind = K::NarrowText; return true;
    case t::kDate: *kind = K::Date; return true;
    case t::kBlob: case t::kBytes: case t::kVarBytes: case t::kAdt: case t::kArray:
      if (subType == t::kSubNarrowMemo || subType == t::kSubNarrowMemoAlt) *kind = K::NarrowMemo;
      else if (subType == t::kSubWideMemo) *kind = K::WideMemo;
      else *kind = K::Stream;
      return true;
    case t::kBoolean: *kind = K::Boolean; return true;
    case t::kInt16: *kind = K::Int16; return true;
    case t::kInt32: *kind = K::Int32; return true;
    case t::kDouble: *kind = K::Double; return true;
    case t::kBcd: case t::kFmtBcd: *kind = K::Decimal; return true;
    case t::kTime: *kind = K::Time; return true;
    case t::kDateTime: case t::kTimestamp: *kind = K::Timestamp; return true;
    case t::kUInt16: *kind = K::UInt16; return true;
    case t::kCursor: *kind = K::Cursor; return true;
    case t::kInt64: *kind = K::Int64; return true;
    case t::kTable: *kind = K::Table; return true;
    case t::kWideText: *kind = K::WideText; return true;
    case t::kSingle: *kind = K::Single; return true;
    case t::kInt8: *kind = K::Int8; return true;
    case t::kUInt8: *kind = K::UInt8; return true;
    case t::kBinaryBlob: case t::kStream: *kind = K::Stream; return true;
    case t::kConnection: *kind = K::Connection; return true;
    case t::kTimestampOffset: *kind = K::TimestampOffset; return true;
    case t::kJson: *kind = K::Json; return true;
    case t::kCallback: *kind = K::Callback; return true;
  }
  return false;
}

namespace {
bool IsTextKind(RemoteValueKind k) {
  return k == RemoteValueKind::NarrowText || k == RemoteValueKind::WideText || k == RemoteValueKind::NarrowMemo ||
         k == RemoteValueKind::WideMemo;
}

// Collapses the kinds into the categories row::ReadValue tells apart. All integer widths, signed
// or not, share Integer, and text and memo share Text. Date, Double, Decimal and the other kinds
// become Other.
row::ValueKind RowKindOf(RemoteValueKind k) {
  using K = RemoteValueKind;
  switch (k) {
    case K::Boolean: return row::ValueKind::Boolean;
    case K::Int8: case K::Int16: case K::Int32: case K::Int64: case K::UInt8: case K::UInt16:
      return row::ValueKind::Integer;
    case K::Json: return row::ValueKind::Json;
    case K::Stream: return row::ValueKind::Stream;
    default: return IsTextKind(k) ? row::ValueKind::Text : row::ValueKind::Other;
  }
}
}  // namespace

// Resets every member so nothing from an earlier set or decode survives; owned.reset frees an
// owned stream or pieced stream.
void RemoteParameter::Value::Clear() {
  state = State::Unset;
  text.clear();
  number = 0;
  boolean = false;
  json = nullptr;
  stream = nullptr;
  pieced = nullptr;
  owned.reset();
}

RemoteParameter::RemoteParameter(ResultSource* source, size_t ordinal, RemoteParameterInfo info)
    : source_(source), ordinal_(ordinal), info_(std::move(info)) {
  if (!ValueKindOf(info_.dataType, info_.subType, &kind_)) {
    throw RemoteError(remote_code::kUnexpectedType, "Unexpected data type " + std::to_string(info_.dataType));
  }
  // A declared literal makes the parameter count as set without any setter call.
  if (info_.hasLiteral) SetText(info_.literal);
}

RemoteParameter::~RemoteParameter() = default;

// The stamp decides what the getters see. For example, a value set while the row is at generation
// 3 is returned until an execution brings generation 4, after which the decoded result is
// returned.
RemoteParameter::Value& RemoteParameter::BeginSet() {
  input_.Clear();
  inputGeneration_ = ResultGeneration();
  input_.state = State::Set;
  return input_;
}

void RemoteParameter::SetText(const std::string& utf8) { BeginSet().text = utf8; }
void RemoteParameter::SetInt32(int32_t value) { BeginSet().number = value; }
void RemoteParameter::SetInt64(int64_t value) { BeginSet().number = value; }
void RemoteParameter::SetBoolean(bool value) { BeginSet().boolean = value; }

void RemoteParameter::SetStream(TStream* stream, bool owns) {
  Value& v = BeginSet();
  // A null stream makes the parameter null, not set.
  if (!stream) {
    v.state = State::Null;
    return;
  }
  v.stream = stream;
  if (owns) v.owned.reset(stream);
}

void RemoteParameter::SetJson(const nlohmann::json& value) {
  Value& v = BeginSet();
  v.json = value;
  // The JSON is stored even when null or discarded, but the parameter then counts as null.
  if (value.is_null() || value.is_discarded()) v.state = State::Null;
}

void RemoteParameter::SetCallback(RemoteCallbackRef callback) {
  Value& v = BeginSet();
  if (!callback) v.state = State::Null;
  callback_ = std::move(callback);  // the reference held before is released here
}

void RemoteParameter::SetNull() {
  BeginSet().state = State::Null;
  callback_.reset();
}

// 0 when there is no source or no result row yet.
uint64_t RemoteParameter::ResultGeneration() const {
  RowBuffer* row = source_ ? source_->ResultRow() : nullptr;
  return row ? row->Generation() : 0;
}

RemoteParameter::Value& RemoteParameter::Current() {
  if (!source_ || !source_->ResultRow()) return input_;
  uint64_t generation = source_->ResultRow()->Generation();
  // A value set after the last result arrived wins over that result.
  if (generation <= inputGeneration_) return input_;
  // Decoding happens once per generation, so a stream or JSON taken out stays taken until the next
  // result.
  if (outputGeneration_ != generation) {
    output_.Clear();
    outputGeneration_ = generation;
    Decode(output_);
  }
  return output_;
}

// Reads the field at ordinal_ from the row bytes as the category of kind_; the other kinds are
// only marked set or null here.
void RemoteParameter::Decode(Value& into) {
  RowBuffer& rowBuffer = *source_->ResultRow();
  const row::Field& f = rowBuffer.FieldAt(ordinal_);
  row::FieldValue v = row::ReadValue(rowBuffer.Bytes(), f, RowKindOf(kind_), ordinal_);
  if (v.null) {
    into.state = State::Null;
    return;
  }
  into.state = State::Set;
  into.number = v.number;
  into.boolean = v.boolean;
  into.json = std::move(v.json);
  if (kind_ == RemoteValueKind::Stream) {
    // more means the row held only the first bytes; the rest is fetched through OpenPiecedResult,
    // which receives the held bytes. Either way, stream points at owned.
    if (v.more) {
      std::unique_ptr<PiecedStream> pieced = source_->OpenPiecedResult(std::move(v.held), static_cast<int32_t>(ordinal_));
      into.pieced = pieced.get();
      into.owned = std::move(pieced);
    } else {
      into.owned = std::make_unique<TMemoryStream>(std::move(v.held));
    }
    into.stream = into.owned.get();
  } else if (IsTextKind(kind_)) {
    std::string all = std::move(v.held);
    // Text is read whole at once, capped at kMaxTextBytes; a longer answer raises kProtocol
    // instead of growing without bound.
    if (v.more) {
      // Row text: one byte per unit, or FF and two bytes per unit.
      constexpr size_t kMaxTextBytes = 2 * kMaxTextUnits + 1;
      std::unique_ptr<PiecedStream> s = source_->OpenPiecedResult(std::move(all), static_cast<int32_t>(ordinal_));
      all.clear();
      if (!s->ReadRest(&all, kMaxTextBytes)) {
        throw RemoteError(remote_code::kProtocol, "Text too long in parameter " + std::to_string(ordinal_));
      }
    }
    into.text = row::TextOf(all);
  }
}

// Unset and Null both read as null.
bool RemoteParameter::IsNull() { return Current().state != State::Set; }
std::string RemoteParameter::GetText() { return Current().text; }
int32_t RemoteParameter::GetInt32() { return static_cast<int32_t>(Current().number); }
int64_t RemoteParameter::GetInt64() { return Current().number; }
bool RemoteParameter::GetBoolean() { return Current().boolean; }
nlohmann::json RemoteParameter::GetJson() { return Current().json; }
nlohmann::json RemoteParameter::TakeJson() { return std::move(Current().json); }

// Only an owned stream changes hands; after the hand-over, stream is cleared, so GetStream returns
// null for the same result. expectedSize reaches the pieced stream so it asks no pieces ahead past
// that size.
std::unique_ptr<TStream> RemoteParameter::TakeStream(int64_t expectedSize) {
  Value& v = Current();
  if (!v.stream) return nullptr;
  if (v.owned) {
    if (v.pieced && expectedSize >= 0) v.pieced->ExpectSize(expectedSize);
    v.stream = nullptr;
    v.pieced = nullptr;
    return std::move(v.owned);
  }
  return nullptr;  // a stream the caller lent us stays the caller's
}

TStream* RemoteParameter::GetStream() { return Current().stream; }

// left is the planned room still free after rowSize bytes. With initialRoom 5000 and rowSize 1000,
// left is 4000 and the limit is 3997, capped at row::kMaxInline. With rowSize 4500, left is 500,
// below 1027, so the limit falls back to 1024.
size_t RowWriteContext::InlineLimit(size_t rowSize) const {
  size_t left = initialRoom > rowSize ? initialRoom - rowSize : 0;
  if (left < 1027) return 1024;
  return std::min<size_t>(left - 3, row::kMaxInline);
}

// Always writes input_, never the decoded output. An unset Out or Return parameter goes as null,
// while an unset In or InOut one raises code 11.
void RemoteParameter::WriteValue(std::string& out, const RowWriteContext& ctx) const {
  const Value& v = input_;
  const ParamDirection dir = Direction();
  const bool outOnly = dir == ParamDirection::Out || dir == ParamDirection::Return;
  if (v.state == State::Unset) {
    if (outOnly) return row::PutNull(out);
    throw RemoteError(remote_code::kParameterNotSet, "Parameter not set for column number " + std::to_string(ordinal_));
  }
  if (v.state == State::Null) return row::PutNull(out);
  switch (kind_) {
    case RemoteValueKind::Boolean:
      return row::PutBool(out, v.boolean);
    case RemoteValueKind::Int8: case RemoteValueKind::Int16: case RemoteValueKind::UInt8:
    case RemoteValueKind::UInt16: case RemoteValueKind::Int32:
      // The narrower integer kinds are all written as int32 from number.
      return row::PutInt(out, static_cast<int32_t>(v.number));
    case RemoteValueKind::Int64:
      return row::PutInt(out, v.number);
    case RemoteValueKind::Json:
      return row::WriteJson(out, v.json);
    case RemoteValueKind::Callback:
      // Only a marker goes in the row; a parameter without a callback is written as null.
      return callback_ ? row::PutCallback(out) : row::PutNull(out);
    case RemoteValueKind::Stream: {
      const size_t limit = ctx.InlineLimit(out.size());
      auto source = std::make_unique<PieceSource>(v.stream);
      // WriteStream is true when the stream did not fit within limit. The PieceSource is then kept
      // at ordinal_ to send the rest later, so pending must already hold an entry for that
      // ordinal.
      if (row::WriteStream(out, *source, limit)) (*ctx.pending)[ordinal_] = std::move(source);
      return;
    }
    case RemoteValueKind::NarrowText: case RemoteValueKind::WideText: case RemoteValueKind::NarrowMemo:
    case RemoteValueKind::WideMemo: {
      std::string rest;
      row::WriteText(out, v.text, ctx.InlineLimit(out.size()), &rest);
      // The rest of the text goes into a memory stream kept in pendingOwned, so the stream the
      // PieceSource reads stays alive until its pieces are sent.
      if (!rest.empty()) {
        auto restStream = std::make_unique<TMemoryStream>(std::move(rest));
        (*ctx.pending)[ordinal_] = std::make_unique<PieceSource>(restStream.get());
        ctx.pendingOwned->push_back(std::move(restStream));
      }
      return;
    }
    default:
      throw RemoteError(remote_code::kUnexpectedType, "Unexpected data type " + std::to_string(info_.dataType));
  }
}
