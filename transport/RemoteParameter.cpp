#include "transport/RemoteParameter.h"

#include <utility>

#include "common/Text.h"
#include "transport/RemoteCommand.h"
#include "transport/MessageReader.h"
#include "transport/RemoteError.h"
#include "transport/ResultBlobStream.h"
#include "transport/RowBuffer.h"
#include "transport/WireJson.h"

bool ValueKindOf(int32_t dataType, int32_t subType, RemoteValueKind* kind) {
  using K = RemoteValueKind;
  switch (dataType) {
    case 1: *kind = K::NarrowText; return true;
    case 2: *kind = K::Date; return true;
    case 3: case 9: case 15: case 20: case 21:
      if (subType == 22 || subType == 33) *kind = K::NarrowMemo;
      else if (subType == 32) *kind = K::WideMemo;
      else *kind = K::Stream;
      return true;
    case 4: *kind = K::Boolean; return true;
    case 5: *kind = K::Int16; return true;
    case 6: *kind = K::Int32; return true;
    case 7: *kind = K::Double; return true;
    case 8: case 25: *kind = K::Decimal; return true;
    case 10: *kind = K::Time; return true;
    case 11: case 24: *kind = K::Timestamp; return true;
    case 12: *kind = K::UInt16; return true;
    case 17: *kind = K::Cursor; return true;
    case 18: *kind = K::Int64; return true;
    case 23: *kind = K::Table; return true;
    case 26: *kind = K::WideText; return true;
    case 27: *kind = K::Single; return true;
    case 28: *kind = K::Int8; return true;
    case 29: *kind = K::UInt8; return true;
    case 33: case 35: *kind = K::Stream; return true;
    case 34: *kind = K::Connection; return true;
    case 36: *kind = K::TimestampOffset; return true;
    case 37: *kind = K::Json; return true;
    case 38: *kind = K::Callback; return true;
  }
  return false;
}

namespace {
bool IsTextKind(RemoteValueKind k) {
  return k == RemoteValueKind::NarrowText || k == RemoteValueKind::WideText || k == RemoteValueKind::NarrowMemo ||
         k == RemoteValueKind::WideMemo;
}
}  // namespace

void RemoteParameter::Value::Clear() {
  state = State::Unset;
  text.clear();
  number = 0;
  boolean = false;
  json = nullptr;
  stream = nullptr;
  owned.reset();
}

RemoteParameter::RemoteParameter(RemoteCommand* command, size_t ordinal, RemoteParameterInfo info)
    : command_(command), ordinal_(ordinal), info_(std::move(info)) {
  if (!ValueKindOf(info_.dataType, info_.subType, &kind_)) {
    throw RemoteError(remote_code::kUnexpectedType, "Unexpected data type " + std::to_string(info_.dataType));
  }
  if (info_.hasLiteral) SetText(info_.literal);
}

RemoteParameter::~RemoteParameter() = default;

RemoteParameter::Value& RemoteParameter::BeginSet() {
  input_.Clear();
  inputGeneration_ = command_ && command_->HasResultRow() ? command_->ResultRow().Generation() : 0;
  input_.state = State::Set;
  return input_;
}

void RemoteParameter::SetText(const std::string& utf8) { BeginSet().text = utf8; }
void RemoteParameter::SetInt32(int32_t value) { BeginSet().number = value; }
void RemoteParameter::SetInt64(int64_t value) { BeginSet().number = value; }
void RemoteParameter::SetBoolean(bool value) { BeginSet().boolean = value; }

void RemoteParameter::SetStream(TStream* stream, bool owns) {
  Value& v = BeginSet();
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

RemoteParameter::Value& RemoteParameter::Current() {
  if (!command_ || !command_->HasResultRow()) return input_;
  uint64_t generation = command_->ResultRow().Generation();
  if (generation <= inputGeneration_) return input_;
  if (outputGeneration_ != generation) {
    output_.Clear();
    outputGeneration_ = generation;
    Decode(output_);
  }
  return output_;
}

void RemoteParameter::Decode(Value& into) {
  RowBuffer& rowBuffer = command_->ResultRow();
  const row::Field& f = rowBuffer.FieldAt(ordinal_);
  const std::string& bytes = rowBuffer.Bytes();
  if (f.kind == row::FieldKind::Null) {
    into.state = State::Null;
    return;
  }
  into.state = State::Set;
  using K = RemoteValueKind;
  if (kind_ == K::Json) {
    if (f.kind != row::FieldKind::Json) throw RemoteError(0, "Invalid JSON header byte encountered");
    const char* start = bytes.data() + f.dataOffset;
    into.json = wire::ParseJson(start, start + f.dataSize);
    if (into.json.is_discarded()) {
      throw RemoteError(0, "JSON byte stream cannot be parsed correctly into a JSON value");
    }
    return;
  }
  std::string held = bytes.substr(f.dataOffset, f.dataSize);
  const bool pieces = f.kind == row::FieldKind::BlobHeader || f.flag();
  switch (kind_) {
    case K::Boolean:
      into.boolean = row::FieldBool(f);
      return;
    case K::Int8: case K::Int16: case K::Int32: case K::Int64: case K::UInt8: case K::UInt16:
      if (!row::FieldInt(bytes, f, &into.number)) {
        throw RemoteError(remote_code::kProtocol, "Integer field too long for parameter " + std::to_string(ordinal_));
      }
      return;
    case K::Stream: {
      if (!pieces) {
        into.owned = std::make_unique<TMemoryStream>(std::move(held));
      } else {
        into.owned = std::make_unique<ResultBlobStream>(command_->link_, std::move(held), true,
                                                        static_cast<int32_t>(ordinal_), command_->nextBlobId_++);
      }
      into.stream = into.owned.get();
      return;
    }
    default:
      break;
  }
  if (IsTextKind(kind_)) {
    if (f.kind == row::FieldKind::Callback || f.kind == row::FieldKind::Json) {
      throw RemoteError(0, "Unexpected header");
    }
    std::string all;
    if (pieces) {
      // Row text: one byte per unit, or FF and two bytes per unit.
      constexpr size_t kMaxTextBytes = 2 * kMaxTextUnits + 1;
      ResultBlobStream s(command_->link_, std::move(held), true, static_cast<int32_t>(ordinal_),
                         command_->nextBlobId_++);
      char chunk[65536];
      for (int64_t n; (n = s.Read(chunk, sizeof chunk)) > 0;) {
        if (static_cast<size_t>(n) > kMaxTextBytes - all.size()) {
          throw RemoteError(remote_code::kProtocol, "Text too long in parameter " + std::to_string(ordinal_));
        }
        all.append(chunk, static_cast<size_t>(n));
      }
    } else {
      all = std::move(held);
    }
    into.text = text::Utf16ToUtf8(row::DecodeText(all));
    return;
  }
  // Kinds the catalogue never uses: the value stays unreadable as any of them.
  into.state = State::Null;
}

bool RemoteParameter::IsNull() { return Current().state != State::Set; }
std::string RemoteParameter::GetText() { return Current().text; }
int32_t RemoteParameter::GetInt32() { return static_cast<int32_t>(Current().number); }
int64_t RemoteParameter::GetInt64() { return Current().number; }
bool RemoteParameter::GetBoolean() { return Current().boolean; }
nlohmann::json RemoteParameter::GetJson() { return Current().json; }
nlohmann::json RemoteParameter::TakeJson() { return std::move(Current().json); }

std::unique_ptr<TStream> RemoteParameter::TakeStream() {
  Value& v = Current();
  if (!v.stream) return nullptr;
  if (v.owned) {
    v.stream = nullptr;
    return std::move(v.owned);
  }
  return nullptr;  // a stream the caller lent us stays the caller's
}

TStream* RemoteParameter::GetStream() { return Current().stream; }
