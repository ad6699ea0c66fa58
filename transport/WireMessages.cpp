#include "transport/WireMessages.h"

#include <algorithm>

#include "transport/RemoteError.h"
#include "transport/WireTypes.h"

namespace {

constexpr int32_t kMaxParameters = 4096;

size_t CheckedBlockSize(int64_t count, size_t limit) {
  if (count < 0 || static_cast<uint64_t>(count) > limit) {
    throw RemoteError(remote_code::kProtocol, "Invalid block size " + std::to_string(count));
  }
  return static_cast<size_t>(count);
}

// [N, followed by N raw bytes, with the array's "[" already read.
std::string ReadBlock(MessageReader& r, size_t limit) {
  size_t size = CheckedBlockSize(r.ReadBlockCount(), limit);
  std::string bytes;
  bytes.reserve(size);
  r.ReadRaw(size, &bytes);
  return bytes;
}

void MethodStart(MessageWriter& w, const char* method) {
  w.Raw("{\"method\":\"");
  w.Raw(method);
  w.Raw("\",\"params\":[");
}

void Close(MessageWriter& w) {
  w.Raw("]}");
  w.Flush();
}

// The rest of the array and of the object it is in.
void SkipArrayAndObject(MessageReader& r) {
  r.SkipToEnd();
  r.SkipToEnd();
}

}  // namespace

MessageCode ReadMethodHead(MessageReader& r, std::string* name) {
  r.Expect(Token::ObjectStart);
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

void PrepareMessage::Write(MessageWriter& w) const {
  MethodStart(w, "prepare");
  w.Int(handle);
  w.Raw(",false,");
  w.StringUtf8(type);
  w.Byte(',');
  w.StringUtf8(text);
  if (!parametersObject.empty()) {
    w.Byte(',');
    w.Raw(parametersObject);
  }
  Close(w);
}

void PrepareMessage::Read(MessageReader& r) {
  handle = r.ReadInt64();
  r.Expect(Token::ValueSeparator);
  r.ReadBool();
  r.Expect(Token::ValueSeparator);
  type = r.ReadStringUtf8();
  r.Expect(Token::ValueSeparator);
  text = r.ReadStringUtf8();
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
      if (count < 0) throw RemoteError(remote_code::kProtocol, "negative row size");
      if (static_cast<uint64_t>(count) > maxRow) {
        throw RemoteError(remote_code::kProtocol, "block of " + std::to_string(count) + " bytes exceeds the limit");
      }
      row.clear();
      r.ReadRaw(static_cast<size_t>(count), &row);
      hasRow = true;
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
  if (items.empty()) return {};
  StringMessageWriter out;
  Write(out.writer);
  return out.Take();
}

void ParameterList::Read(MessageReader& r) {
  items.clear();
  r.Expect(Token::ArrayStart);
  int32_t count = r.ReadInt32();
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
    if (info.size == 0 && text && answered && info.precision != 0) {
      info.size = static_cast<int32_t>(std::clamp<int64_t>(info.precision, INT32_MIN, INT32_MAX));
    }
    info.flags |= wire_flag::kFromServer;
    items.push_back(std::move(info));
  }
  SkipArrayAndObject(r);  // list array, parameters object
}

// --- results ---

void ConnectResult::Write(MessageWriter& w) const {
  w.ResultStart();
  w.Int(handle);
  w.Byte(',');
  w.StringUtf8(productName);
  w.Byte(',');
  w.Int(protocolVersion);
  w.ResultEnd();
}

void ConnectResult::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  handle = r.ReadInt64();
  r.Expect(Token::ValueSeparator);
  productName = r.ReadStringUtf8();
  protocolVersion = 0;
  if (r.PeekToken() == Token::ValueSeparator) {
    r.Expect(Token::ValueSeparator);
    protocolVersion = r.ReadInt32();
  }
  SkipArrayAndObject(r);  // result array, result object
}

void PrepareResult::Write(MessageWriter& w) const {
  w.ResultStart();
  bool first = true;
  if (hasHandle) {
    w.Raw("{\"handle\":[");
    w.Int(handle);
    w.Raw("]}");
    first = false;
  }
  if (hasParameters) {
    if (!first) w.Byte(',');
    parameters.Write(w);
  }
  w.ResultEnd();
}

void PrepareResult::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  for (bool more = r.PeekToken() == Token::ObjectStart; more;) {
    r.Expect(Token::ObjectStart);
    MessageCode key = r.ReadKey();
    if (key == MessageCode::Handle) {
      r.Expect(Token::ArrayStart);
      handle = r.ReadInt64();
      hasHandle = true;
      SkipArrayAndObject(r);
    } else if (key == MessageCode::Fields) {
      r.Expect(Token::ArrayStart);
      r.ReadInt64();
      r.Expect(Token::ValueSeparator);
      r.ReadBool();
      SkipArrayAndObject(r);
    } else if (key == MessageCode::Parameters) {
      ParameterList list;
      list.Read(r);
      if (!hasParameters) parameters = std::move(list);  // the first list counts
      hasParameters = true;
    } else {
      r.SkipToEnd();  // another object ends the answer here
      return;
    }
    more = r.PeekToken() == Token::ValueSeparator;
    if (more) r.Expect(Token::ValueSeparator);
  }
  SkipArrayAndObject(r);  // result array, result object
}

void ExecuteResult::Write(MessageWriter& w) const {
  w.ResultStart();
  if (hasRow) w.DataObject(row.data(), row.size());
  w.ResultEnd();
}

void ExecuteResult::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  for (bool more = r.PeekToken() == Token::ObjectStart; more;) {
    r.Expect(Token::ObjectStart);
    switch (r.ReadKey()) {
      case MessageCode::Data:
        r.Expect(Token::ArrayStart);
        row = ReadBlock(r, kMaxWireBlock);
        hasRow = true;
        r.SkipToEnd();
        break;
      case MessageCode::Handle:
        r.Expect(Token::ArrayStart);
        handle = r.ReadInt64();
        hasHandle = true;
        r.SkipToEnd();
        break;
      case MessageCode::Rows:
        r.Expect(Token::ArrayStart);
        r.ReadInt64();
        r.SkipToEnd();
        break;
      case MessageCode::Session: {
        r.Expect(Token::ArrayStart);
        r.ReadBool();
        r.Expect(Token::ValueSeparator);
        int32_t level = r.ReadInt32();
        r.Expect(Token::ValueSeparator);
        r.ReadString();
        if (level >= 0) isolationLevel = level;
        r.SkipToEnd();
        break;
      }
      case MessageCode::Parameters: {
        ParameterList list;
        list.Read(r);
        if (!hasParameters) parameters = std::move(list);  // the first list counts
        hasParameters = true;
        more = r.PeekToken() == Token::ValueSeparator;
        if (more) r.Expect(Token::ValueSeparator);
        continue;
      }
      default:
        break;  // skipped whole below
    }
    r.SkipToEnd();  // the object
    more = r.PeekToken() == Token::ValueSeparator;
    if (more) r.Expect(Token::ValueSeparator);
  }
  SkipArrayAndObject(r);  // result array, result object
}

// --- the server's requests during an execution ---

void CallbackRequest::Write(MessageWriter& w) const {
  w.Raw("{\"callback\":[");
  w.Int(static_cast<int64_t>(json.size()));
  w.Byte(',');
  w.Raw(json);
  Close(w);
}

void CallbackRequest::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  json = ReadBlock(r, kMaxWireBlock);
  SkipArrayAndObject(r);
}

void MoreBlobRequest::Write(MessageWriter& w) const {
  w.Raw("{\"more_blob\":[");
  w.Int(handle);
  w.Byte(',');
  w.Int(blobId);
  w.Byte(',');
  w.Int(rowNumber);
  w.Byte(',');
  w.Int(ordinal);
  w.Byte(',');
  w.Int(rowHandle);
  Close(w);
}

void MoreBlobRequest::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  handle = r.ReadInt64();
  r.Expect(Token::ValueSeparator);
  blobId = r.ReadInt64();
  r.Expect(Token::ValueSeparator);
  rowNumber = r.ReadInt64();
  r.Expect(Token::ValueSeparator);
  ordinal = r.ReadInt64();
  SkipArrayAndObject(r);  // the row handle and the array
}

void MetadataNotice::Write(MessageWriter& w) const {
  w.Raw("{\"metadata\":[");
  w.Int(static_cast<int64_t>(json.size()));
  w.Byte(',');
  w.Raw(json);
  Close(w);
}

void MetadataNotice::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  json = ReadBlock(r, kMaxWireBlock);
  SkipArrayAndObject(r);
}

// --- either way ---

void DataBlock::Write(MessageWriter& w) const {
  w.DataObject(bytes.data(), bytes.size());
  w.Flush();
}

void DataBlock::WritePiece(MessageWriter& w, PieceSource& source) { w.Piece(source, "{\"data\":[", "]}", &count); }

void DataBlock::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  count = r.ReadBlockCount();
  uint64_t size = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  if (size > kMaxWireBlock) {
    throw RemoteError(remote_code::kProtocol, "block of " + std::to_string(size) + " bytes exceeds the limit");
  }
  bytes.clear();
  r.ReadRaw(static_cast<size_t>(size), &bytes);
  SkipArrayAndObject(r);
}

void ResultPiece::WritePiece(MessageWriter& w, PieceSource& source) {
  w.Piece(source, "{\"result\":[{\"data\":[", "]}]}", &data.count);
}

void ResultPiece::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  r.Expect(Token::ObjectStart);
  if (r.ReadKey() != MessageCode::Data) r.RaiseMissing(Token::ObjectStart);
  data.Read(r);
  SkipArrayAndObject(r);  // result array, result object
}

void ErrorMessage::Write(MessageWriter& w) const {
  w.Raw("{\"error\":{\"name\":");
  w.StringUtf8(name);
  w.Raw(",\"code\":");
  w.Int(code);
  w.Raw(",\"message\":");
  w.StringUtf8(message);
  w.Byte('}');
  w.Flush();
}

void ErrorMessage::Read(MessageReader& r) {
  int c = 0;
  r.ReadErrorBody(&c, &message, &name);
  code = c;
}
