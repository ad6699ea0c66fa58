/*
 * Writes and reads the client's method messages, each shaped as a method name followed by a params
 * array. A reader first calls ReadMethodHead, which consumes everything up to the params array's
 * opening bracket and returns the method's code. The matching message's Read then takes the
 * parameters and ends with SkipArrayAndObject, which closes the params array and the message
 * object, so any unread trailing parameters are skipped. Most writes end with Close; prepare and
 * execute end with the closing brackets and an optional flush, so the two can go out together.
 */
#include "transport/WireMessages.h"

#include <algorithm>

#include "transport/RemoteError.h"
#include "transport/WireMessageParts.h"
#include "transport/WireTypes.h"

using namespace wire_parts;

namespace {
constexpr int32_t kMaxParameters = 4096;
}  // namespace

MessageCode ReadMethodHead(MessageReader& r, std::string* name) {
  r.Expect(Token::ObjectStart);
  // The method key must come first and params second; any other layout is a protocol error.
  if (r.ReadKey() != MessageCode::Method) {
    throw RemoteError(remote_code::kProtocol, "a message without a method");
  }
  std::string method = r.ReadStringUtf8();
  r.Expect(Token::ValueSeparator);
  if (r.ReadKey() != MessageCode::Params) throw RemoteError(remote_code::kProtocol, "a message without params");
  r.Expect(Token::ArrayStart);
  if (name) *name = method;
  return MessageCodeOf(method);
}

// --- connect ---

void ConnectMessage::Write(MessageWriter& w) const {
  MethodStart(w, "connect");
  w.Byte('{');
  bool first = true;
  for (const auto& [name, value] : properties) {
    if (!first) w.Byte(',');
    first = false;
    w.NamedString(name, value);
  }
  w.Byte('}');
  Close(w);
}

void ConnectMessage::Read(MessageReader& r) {
  properties.clear();
  r.Expect(Token::ObjectStart);
  // An empty object is allowed; otherwise name and string pairs are read until the closing brace.
  if (r.PeekToken() == Token::ObjectEnd) {
    r.Expect(Token::ObjectEnd);
  } else {
    for (;;) {
      std::string name;
      r.ReadKey(&name);
      properties.emplace_back(name, r.ReadStringUtf8());
      if (r.PeekToken() == Token::ObjectEnd) {
        r.Expect(Token::ObjectEnd);
        break;
      }
      r.Expect(Token::ValueSeparator);
    }
  }
  SkipArrayAndObject(r);
}

// --- prepare ---

void PrepareMessage::Write(MessageWriter& w, bool flush) const {
  MethodStart(w, "prepare");
  w.Int(handle);
  w.Raw(",false,");
  w.StringUtf8(type);
  w.Byte(',');
  w.StringUtf8(text);
  // The parameters object goes in only when it is non-empty; ParameterList::Object gives an empty
  // string when there are no parameters.
  if (!parametersObject.empty()) {
    w.Byte(',');
    w.Raw(parametersObject);
  }
  w.Raw("]}");
  if (flush) w.Flush();
}

void PrepareMessage::Read(MessageReader& r) {
  handle = r.ReadInt64();
  r.Expect(Token::ValueSeparator);
  r.ReadBool();
  r.Expect(Token::ValueSeparator);
  type = r.ReadStringUtf8();
  r.Expect(Token::ValueSeparator);
  text = r.ReadStringUtf8();
  // Any parameters object that was sent is skipped with the rest, so the field always reads back
  // empty.
  parametersObject.clear();
  SkipArrayAndObject(r);  // a parameters object included
}

// --- execute ---

void ExecuteMessage::Write(MessageWriter& w, bool flush) const {
  MethodStart(w, "execute");
  w.Raw("{\"handle\":[");
  w.Int(handle);
  w.Raw("]}");
  if (!parametersObject.empty()) {
    w.Byte(',');
    w.Raw(parametersObject);
  }
  if (hasRow) {
    w.Byte(',');
    w.DataObject(row.data(), row.size());
  }
  w.Raw("]}");
  if (flush) w.Flush();
}

void ExecuteMessage::Read(MessageReader& r, size_t maxRow) {
  r.Expect(Token::ObjectStart);
  // The handle object must be the first parameter. Of the objects after it, only a data row is
  // read, and all others are skipped.
  if (r.ReadKey() != MessageCode::Handle) throw RemoteError(remote_code::kProtocol, "execute without a handle");
  r.Expect(Token::ArrayStart);
  handle = r.ReadInt64();
  SkipArrayAndObject(r);
  hasRow = false;
  row.clear();
  parametersObject.clear();
  while (r.PeekToken() == Token::ValueSeparator) {
    r.Expect(Token::ValueSeparator);
    r.Expect(Token::ObjectStart);
    if (r.ReadKey() == MessageCode::Data) {
      r.Expect(Token::ArrayStart);
      int64_t count = r.ReadBlockCount();
      // The row size is refused when negative or above maxRow, before any bytes are read; a later
      // data object replaces an earlier row.
      if (count < 0) throw RemoteError(remote_code::kProtocol, "negative row size");
      if (static_cast<uint64_t>(count) > maxRow) {
        throw RemoteError(remote_code::kProtocol, "block of " + std::to_string(count) + " bytes exceeds the limit");
      }
      row.clear();
      r.ReadRaw(static_cast<size_t>(count), &row);
      hasRow = true;
      // This closes the data array; the SkipToEnd below closes the object for every key.
      r.SkipToEnd();
    }
    r.SkipToEnd();
  }
  SkipArrayAndObject(r);
}

// --- command_close, disconnect ---

void CommandCloseMessage::Write(MessageWriter& w) const {
  MethodStart(w, "command_close");
  w.Int(handle);
  Close(w);
}

void CommandCloseMessage::Read(MessageReader& r) {
  handle = r.ReadInt64();
  SkipArrayAndObject(r);
}

void DisconnectMessage::Write(MessageWriter& w) const {
  MethodStart(w, "disconnect");
  w.Int(handle);
  Close(w);
}

void DisconnectMessage::Read(MessageReader& r) {
  handle = r.ReadInt64();
  SkipArrayAndObject(r);
}

// --- more_blob (client) ---

void MoreBlobMessage::Write(MessageWriter& w) const {
  MethodStart(w, "more_blob");
  w.Int(handle);
  w.Byte(',');
  w.Int(blobId);
  w.Byte(',');
  w.Int(rowNumber);
  w.Byte(',');
  w.Int(ordinal);
  w.Byte(',');
  w.Bool(parameterRow);
  w.Byte(',');
  w.Int(rowHandle);
  Close(w);
}

void MoreBlobMessage::Read(MessageReader& r) {
  handle = r.ReadInt64();
  r.Expect(Token::ValueSeparator);
  blobId = r.ReadInt64();
  r.Expect(Token::ValueSeparator);
  rowNumber = r.ReadInt64();
  r.Expect(Token::ValueSeparator);
  ordinal = r.ReadInt64();
  SkipArrayAndObject(r);  // the rest is not needed
}

// --- parameter list ---

void ParameterList::Write(MessageWriter& w) const {
  w.Raw("{\"parameters\":[");
  // The count comes first, then one array per parameter; the literal is written only when its flag
  // is set, which matches Read.
  w.Int(static_cast<int64_t>(items.size()));
  for (const RemoteParameterInfo& i : items) {
    w.Raw(",[");
    for (int64_t v : {int64_t{i.dataType}, int64_t{i.subType}, int64_t{i.direction}, i.precision,
                      int64_t{i.scale}}) {
      w.Int(v);
      w.Byte(',');
    }
    w.StringUtf8(i.name);
    for (int64_t v : {int64_t{i.childPosition}, int64_t{i.size}, int64_t{i.flags}}) {
      w.Byte(',');
      w.Int(v);
    }
    if (i.flags & wire_flag::kLiteral) {
      w.Byte(',');
      w.StringUtf8(i.literal);
    }
    w.Byte(']');
  }
  w.Raw("]}");
}

std::string ParameterList::Object() const {
  // No parameters gives an empty string, which prepare and execute take as leaving the object out.
  if (items.empty()) return {};
  StringMessageWriter out;
  Write(out.writer);
  return out.Take();
}

void ParameterList::Read(MessageReader& r) {
  items.clear();
  r.Expect(Token::ArrayStart);
  int32_t count = r.ReadInt32();
  // The count is checked against the range 0 to 4096 before any item is read.
  if (count < 0 || count > kMaxParameters) {
    throw RemoteError(remote_code::kProtocol, "Invalid parameter count " + std::to_string(count));
  }
  for (int32_t n = 0; n < count; ++n) {
    r.Expect(Token::ValueSeparator);
    r.Expect(Token::ArrayStart);
    RemoteParameterInfo info;
    info.dataType = r.ReadInt32();
    r.Expect(Token::ValueSeparator);
    info.subType = r.ReadInt32();
    r.Expect(Token::ValueSeparator);
    info.direction = r.ReadInt32();
    r.Expect(Token::ValueSeparator);
    info.precision = r.ReadInt64();
    r.Expect(Token::ValueSeparator);
    info.scale = r.ReadInt32();
    r.Expect(Token::ValueSeparator);
    info.name = r.ReadStringUtf8();
    r.Expect(Token::ValueSeparator);
    info.childPosition = r.ReadInt32();
    r.Expect(Token::ValueSeparator);
    info.size = r.ReadInt32();
    // Flags are optional, and a literal is read only when its flag is set and a value is present;
    // a shorter description keeps the default flags.
    if (r.PeekToken() == Token::ValueSeparator) {
      r.Expect(Token::ValueSeparator);
      info.flags = r.ReadInt32();
      if ((info.flags & wire_flag::kLiteral) && r.PeekToken() == Token::ValueSeparator) {
        r.Expect(Token::ValueSeparator);
        info.hasLiteral = true;
        info.literal = r.ReadStringUtf8();
      }
    }
    r.SkipToEnd();  // the description's "]", past fields this reader does not know
    const bool text = info.dataType == wire_type::kNarrowText || info.dataType == wire_type::kWideText;
    const bool answered = info.direction >= wire_direction::kOut && info.direction <= wire_direction::kReturn;
    // A text parameter whose direction lies from kOut to kReturn and whose size is 0 takes its
    // precision as its size, clamped to int32; e.g. precision 5000000000 gives INT32_MAX.
    if (info.size == 0 && text && answered && info.precision != 0) {
      info.size = static_cast<int32_t>(std::clamp<int64_t>(info.precision, INT32_MIN, INT32_MAX));
    }
    // Every parameter read here is marked as coming from the server.
    info.flags |= wire_flag::kFromServer;
    items.push_back(std::move(info));
  }
  SkipArrayAndObject(r);  // list array, parameters object
}

