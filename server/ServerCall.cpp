/*
 * ServerCall is the handler's view of one call. LoadRow turns the parameter row into in-values,
 * the typed accessors check every ordinal and kind, and ResultRow encodes the out-values and
 * leaves long texts and streams as pending sources. CallWire keeps the wire in step, because the
 * client answers requests in the order they were written. Stream pieces may be asked ahead for one
 * stream at a time, up to window_.Size(). Answers owed to told callbacks (told_) are read before
 * any later answer. A piece asked for a stream that has ended is still read, then thrown away.
 */
#include "server/ServerCall.h"

#include <algorithm>

#include "platform/Clock.h"
#include "transport/RemoteError.h"
#include "transport/RowBuffer.h"
#include "transport/RowValue.h"
#include "transport/JsonAscii.h"
#include "transport/WireJson.h"
#include "transport/WireMessages.h"
#include "transport/WireTypes.h"

namespace {

// An in-stream: the bytes that came in the row, then more_blob requests.
class InStream : public PiecedStream {
 public:
  // The stream's own address is its owner key in asked_. Reading goes on while the client reports
  // a positive count.
  InStream(CallWire& wire, int64_t handle, int32_t ordinal, int64_t blobId, std::string held, bool more)
      : PiecedStream(std::move(held), more, [this, &wire, handle, ordinal, blobId](std::string* piece) {
          return wire.NextPiece(this, handle, ordinal, blobId, piece) > 0;
        }) {}
};

row::ValueKind RowKindOf(ParamKind kind) {
  switch (kind) {
    case ParamKind::Text: return row::ValueKind::Text;
    // Both integer kinds are read from the row as one Integer kind.
    case ParamKind::Int32: case ParamKind::Int64: return row::ValueKind::Integer;
    case ParamKind::Boolean: return row::ValueKind::Boolean;
    case ParamKind::Json: return row::ValueKind::Json;
    case ParamKind::Stream: return row::ValueKind::Stream;
    case ParamKind::Callback: return row::ValueKind::Callback;
  }
  return row::ValueKind::Other;
}

}  // namespace

// --- The pieces asked ahead ---

int64_t CallWire::NextPiece(const void* owner, int64_t handle, int32_t ordinal, int64_t blobId, std::string* into) {
  // Answers to callbacks told earlier come before any answer to a request sent from here on, so
  // they are read first.
  Settle();  // the answers told come before any piece asked from now on
  // Every piece of this stream is asked with the same request.
  const MoreBlobRequest request{handle, blobId, 0, ordinal, 0};
  // An entry with no owner belongs to a stream that has already ended. Its answer lies ahead of
  // ours, so it is read and dropped.
  while (!asked_.empty() && !asked_.front().owner) {  // past another stream's end
    ReadAsked(asked_.front());
    asked_.pop_front();
  }
  int64_t count = 0;
  if (!asked_.empty() && asked_.front().owner == owner) {
    AskedPiece& oldest = asked_.front();
    if (!oldest.read) {
      const int64_t start = platform::MonotonicMs();
      ReadAsked(oldest);
      // The time spent blocked on an asked piece, and below each piece's size, is passed to
      // window_.
      window_.Waited(platform::MonotonicMs() - start);
    }
    into->swap(oldest.bytes);
    // The buffer that is handed back is kept as spare_, to be reused by the next request asked
    // ahead.
    spare_.swap(oldest.bytes);  // the buffer handed back, for the next piece asked
    count = oldest.count;
    asked_.pop_front();
  } else {
    // No piece was asked ahead for this stream. Every answer still outstanding comes before a new
    // one, so all are read first, then a single piece is requested and awaited.
    ReadAllAsked();  // another stream's come first
    request.Write(writer_);
    writer_.FlushHeld();
    count = ReadPieceAnswer(into);
  }
  window_.Seen(into->size());
  // A count of zero or less ends the stream. Its outstanding asks lose their owner, so they are
  // read later and discarded.
  if (count <= 0) {
    for (AskedPiece& asked : asked_) {
      if (asked.owner == owner) asked.owner = nullptr;  // past the end
    }
  } else if (MayAskAhead(owner)) {
    AskAhead(owner, request);
  }
  return count;
}

void CallWire::ReadAsked(AskedPiece& asked) {
  if (asked.read) return;
  // An answer nobody wants is read into spare_ and overwritten by the next one.
  std::string& into = asked.owner ? asked.bytes : spare_;  // one that nobody wants is not kept
  into.clear();
  asked.count = ReadPieceAnswer(&into);
  asked.read = true;
}

void CallWire::ReadAllAsked() {
  for (AskedPiece& asked : asked_) ReadAsked(asked);
  std::erase_if(asked_, [](const AskedPiece& asked) { return !asked.owner; });
}

bool CallWire::MayAskAhead(const void* owner) const {
  return std::all_of(asked_.begin(), asked_.end(),
                     [owner](const AskedPiece& asked) { return !asked.owner || asked.owner == owner; });
}

void CallWire::AskAhead(const void* owner, const MoreBlobRequest& request) {
  auto mine = [owner](const AskedPiece& asked) { return asked.owner == owner; };
  // This tops this stream's asks up to the window size. For example, with Size 4 and one ask
  // outstanding, three requests are written. Each entry takes the spare buffer.
  for (auto n = static_cast<size_t>(std::count_if(asked_.begin(), asked_.end(), mine)); n < window_.Size(); ++n) {
    request.Write(writer_);
    AskedPiece& asked = asked_.emplace_back();
    asked.owner = owner;
    asked.bytes.swap(spare_);
  }
  writer_.FlushHeld();  // requests to the client leave at once
}

void CallWire::EndPieceAhead() {
  // Every remaining asked piece is orphaned and its answer read, so the next message read is not a
  // stale piece.
  SettleKeepingError();  // the method is over: an error told now changes nothing
  for (AskedPiece& asked : asked_) asked.owner = nullptr;
  ReadAllAsked();
}

int64_t CallWire::ReadPieceAnswer(std::string* into) {
  try {
    reader_.Expect(Token::ObjectStart);
    std::string key;
    MessageCode code = reader_.ReadKey(&key);
    if (code != MessageCode::Data) throw ProtocolError("expected a stream piece, got \"" + key + "\"");
    DataBlock piece;
    // The caller's buffer is swapped in and out, so the piece is read into its existing storage.
    piece.bytes.swap(*into);  // read into the caller's buffer, no copy
    piece.Read(reader_);
    into->swap(piece.bytes);
    return piece.count;
  } catch (const RemoteError& e) {
    // A remote error while a piece is expected means the reader lost its place, so it is raised as
    // a protocol error.
    throw ProtocolError(e.what());
  }
}

// --- The callback round trip ---

nlohmann::json CallWire::CallClient(int32_t ordinal, const nlohmann::json& argument) {
  ReadAllAsked();  // with requests told, those asked before them were read then
  WriteCallbackRequest(ordinal, argument);
  // The answers to told callbacks were written before this request, so they are read first.
  std::exception_ptr toldError = SettleKeepingError();  // their answers come first
  nlohmann::json value;
  try {
    value = ReadCallbackAnswer();
  } catch (const RemoteError&) {
    // When a told callback has failed, that error wins even if this answer was an error too. This
    // answer's error is dropped only in that case.
    if (!toldError) throw;
  }
  if (toldError) std::rethrow_exception(toldError);
  return value;
}

void CallWire::TellClient(int32_t ordinal, const nlohmann::json& argument) {
  ReadAllAsked();  // their answers come before this one's
  WriteCallbackRequest(ordinal, argument);
  // told_ counts the answers still owed, which SettleKeepingError reads later.
  ++told_;
}

void CallWire::WriteCallbackRequest(int32_t ordinal, const nlohmann::json& argument) {
  // The request's argument is [ordinal, argument kind, argument], sent as ASCII-only JSON.
  CallbackRequest{ToAsciiJson(nlohmann::json::array({ordinal, wire_callback::kJsonArgument, argument}))}.Write(writer_);
  writer_.FlushHeld();  // requests to the client leave at once, with what was held before them
}

void CallWire::Settle() {
  if (std::exception_ptr error = SettleKeepingError()) std::rethrow_exception(error);
}

std::exception_ptr CallWire::SettleKeepingError() {
  std::exception_ptr first;
  // Every owed answer is read even after a failure, so the stream stays in step. Only the first
  // remote error is kept.
  while (told_ > 0) {
    --told_;
    try {
      ReadCallbackAnswer();
    } catch (const RemoteError&) {
      if (!first) first = std::current_exception();
    }  // a ProtocolError ends the connection
  }
  return first;
}

nlohmann::json CallWire::ReadCallbackAnswer() {
  DataBlock answer;
  std::optional<ErrorMessage> clientError;
  try {
    reader_.Expect(Token::ObjectStart);
    std::string key;
    MessageCode code = reader_.ReadKey(&key);
    if (code == MessageCode::Error) {
      clientError.emplace();
      clientError->Read(reader_);
    } else if (code == MessageCode::Data) {
      answer.Read(reader_);
    } else {
      throw ProtocolError("expected a callback answer, got \"" + key + "\"");
    }
  } catch (const RemoteError& e) {
    throw ProtocolError(e.what());  // the reader lost its place
  }
  // The error is raised only after its message has been read whole, so the reader is in step and
  // the handler may go on.
  if (clientError) throw RemoteError(clientError->code, clientError->message);  // in step: the handler decides
  nlohmann::json value = wire::ParseJson(answer.bytes);
  // A client answer that is not JSON fails this call only, not the connection.
  if (value.is_discarded()) throw RemoteError(remote_code::kCallback, "The callback answer is not JSON");
  return value;
}

// --- The call ---

ServerCall::ServerCall(CallWire& wire, SessionContext& context, const MethodEntry& entry)
    : wire_(wire), context_(context), entry_(entry), in_(entry.params.size()), out_(entry.params.size()) {}

ServerCall::~ServerCall() = default;

// No kind is given, so any parameter kind may be asked whether it is null.
bool ServerCall::IsNull(size_t i) { return In(i, std::nullopt).null; }
std::string ServerCall::Text(size_t i) { return In(i, ParamKind::Text).text; }
// Both integer kinds keep an int64. The Int32 accessor narrows it.
int32_t ServerCall::Int32(size_t i) { return static_cast<int32_t>(In(i, ParamKind::Int32).number); }
int64_t ServerCall::Int64(size_t i) { return In(i, ParamKind::Int64).number; }
bool ServerCall::Bool(size_t i) { return In(i, ParamKind::Boolean).boolean; }
nlohmann::json ServerCall::Json(size_t i) { return In(i, ParamKind::Json).json; }

TStream& ServerCall::InStream(size_t i) {
  InValue& v = In(i, ParamKind::Stream);
  // A null or out-only stream parameter gets an empty stream, with handle 0, no held bytes and no
  // more pieces. It is made once and kept.
  if (!v.stream) v.stream = std::make_unique<::InStream>(wire_, 0, static_cast<int32_t>(i), 0, "", false);
  return *v.stream;
}

void ServerCall::SetText(size_t i, const std::string& utf8) { Out(i, ParamKind::Text).text = utf8; }
void ServerCall::SetInt32(size_t i, int32_t value) { Out(i, ParamKind::Int32).number = value; }
void ServerCall::SetInt64(size_t i, int64_t value) { Out(i, ParamKind::Int64).number = value; }
void ServerCall::SetBool(size_t i, bool value) { Out(i, ParamKind::Boolean).boolean = value; }
void ServerCall::SetJson(size_t i, const nlohmann::json& value) { Out(i, ParamKind::Json).json = value; }

void ServerCall::SetStream(size_t i, std::unique_ptr<TStream> stream) {
  OutValue& v = Out(i, ParamKind::Stream);
  // Passing a null stream makes the out-value null.
  v.null = !stream;
  v.stream = std::move(stream);
}

void ServerCall::SetNull(size_t i) { Out(i, std::nullopt).null = true; }

nlohmann::json ServerCall::Callback(size_t i, const nlohmann::json& argument) {
  Check(i, ParamKind::Callback);
  return wire_.CallClient(static_cast<int32_t>(i), argument);
}

void ServerCall::Tell(size_t i, const nlohmann::json& argument) {
  Check(i, ParamKind::Callback);
  wire_.TellClient(static_cast<int32_t>(i), argument);
}

void ServerCall::LoadRow(int64_t handle, const std::string& bytes) {
  size_t offset = 0;
  // Blob ids are numbered from 1 in parameter order. Only continued texts and every stream
  // parameter take one.
  int64_t blobId = 1;
  for (size_t i = 0; i < entry_.params.size(); ++i) {
    row::Field f;
    std::string error;
    if (!row::ParseField(bytes, offset, &f, &error)) {
      throw RemoteError(remote_code::kProtocol, "Invalid parameter row: " + error);
    }
    // The offset advances past every field, including fields that are skipped below.
    offset += f.totalSize;
    InValue& v = in_[i];
    v.null = f.kind == row::FieldKind::Null;
    const MethodParam& param = entry_.params[i];
    // Out and result fields are passed over for position only.
    if (v.null || param.dir == Dir::Out || param.dir == Dir::Result) continue;
    row::FieldValue value = row::ReadValue(bytes, f, RowKindOf(param.kind), i);
    v.null = value.null;
    v.number = value.number;
    v.boolean = value.boolean;
    v.json = std::move(value.json);
    const auto ordinal = static_cast<int32_t>(i);
    if (param.kind == ParamKind::Text) {
      std::string all = std::move(value.held);
      // A text too long for the row is fetched in full now, before the handler runs. A text longer
      // than kMaxWireBlock fails the connection.
      if (value.more) {
        ::InStream s(wire_, handle, ordinal, blobId++, std::move(all), true);
        // The stream carries the held bytes, so all is emptied before ReadRest fills it with the
        // whole text.
        all.clear();
        if (!s.ReadRest(&all, kMaxWireBlock)) throw ProtocolError("text longer than the limit");
      }
      v.text = row::TextOf(all);
    } else if (param.kind == ParamKind::Stream) {
      // A stream keeps its held bytes, and the handler fetches the rest piece by piece as it
      // reads.
      v.stream = std::make_unique<::InStream>(wire_, handle, ordinal, blobId++, std::move(value.held), value.more);
    }
  }
}

std::string ServerCall::ResultRow(std::map<int32_t, PendingOut>* pending) {
  std::string out;
  for (size_t i = 0; i < entry_.params.size(); ++i) {
    OutValue& v = out_[i];
    // Out-values that were never set answer null, and so do in-only parameters.
    if (!v.set || v.null) {
      row::PutNull(out);
      continue;
    }
    PendingOut rest;
    bool more = false;
    switch (entry_.params[i].kind) {
      case ParamKind::Text: {
        std::string tail;
        // Text past kMaxInline goes into tail and is sent later from a memory stream.
        row::WriteText(out, v.text, row::kMaxInline, &tail);
        if (!tail.empty()) {
          rest.stream = std::make_unique<TMemoryStream>(std::move(tail));
          more = true;
        }
        break;
      }
      case ParamKind::Int32: row::PutInt(out, static_cast<int32_t>(v.number)); break;
      case ParamKind::Int64: row::PutInt(out, v.number); break;
      case ParamKind::Boolean: row::PutBool(out, v.boolean); break;
      case ParamKind::Json: row::WriteJson(out, v.json); break;
      case ParamKind::Stream:
        rest.stream = std::move(v.stream);
        rest.source = std::make_unique<PieceSource>(rest.stream.get());
        // The stream writes at most kMaxInline bytes into the row. WriteStream reports whether
        // more remain.
        more = row::WriteStream(out, *rest.source, row::kMaxInline);
        break;
      case ParamKind::Callback: row::PutNull(out); break;
    }
    if (!more) continue;
    // For a text, the piece source is built here over its memory stream.
    if (!rest.source) rest.source = std::make_unique<PieceSource>(rest.stream.get());
    (*pending)[static_cast<int32_t>(i)] = std::move(rest);
  }
  return out;
}

void ServerCall::Check(size_t i, std::optional<ParamKind> kind) const {
  if (i >= entry_.params.size()) {
    throw std::invalid_argument(entry_.name + ": no parameter " + std::to_string(i));
  }
  if (kind && entry_.params[i].kind != *kind) {
    throw std::invalid_argument(entry_.name + ": parameter " + std::to_string(i) + " is of another kind");
  }
}

InValue& ServerCall::In(size_t i, std::optional<ParamKind> kind) {
  Check(i, kind);
  return in_[i];
}

OutValue& ServerCall::Out(size_t i, std::optional<ParamKind> kind) {
  Check(i, kind);
  OutValue& v = out_[i];
  // Any Set marks the value as written and clears a SetNull made before it. SetNull then sets null
  // again after this.
  v.set = true;
  v.null = false;
  return v;
}
