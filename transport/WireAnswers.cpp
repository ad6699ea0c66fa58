// The server's answers and requests, and the blocks either end sends.
#include "transport/WireMessages.h"

#include "transport/RemoteError.h"
#include "transport/WireMessageParts.h"

using namespace wire_parts;

// --- results ---

void ConnectResult::Write(MessageWriter& w) const {
  // The fields go out comma-separated inside the result array, in the order ConnectResult::Read
  // consumes them.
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
  // The protocol version is optional; an answer without it leaves 0.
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
  // A comma is written only between the handle object and the parameter list, and only when both
  // are present.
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
  // Each object in the result array is handled by its key; the two values of the fields answer are
  // read and dropped.
  for (bool more = r.PeekToken() == Token::ObjectStart; more;) {
    r.Expect(Token::ObjectStart);
    MessageCode key = r.ReadKey();
    if (key == MessageCode::Handle) {
      // The handle array holds one number, and SkipArrayAndObject then closes both the array and
      // its object.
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
        // The row is read as a counted block and refused past kMaxWireBlock. SkipToEnd closes the
        // data array, and the shared skip below closes its object.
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
        // A negative isolation level leaves the previous value in place.
        if (level >= 0) isolationLevel = level;
        r.SkipToEnd();
        break;
      }
      case MessageCode::Parameters: {
        ParameterList list;
        // ParameterList::Read consumes the list array and its object itself, so this case goes
        // straight to the separator instead of reaching the object skip below.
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
  // The JSON goes out raw and unquoted after its byte count, which lets the reader take it as a
  // counted block.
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
  // The block is flushed at once, so each data block is a message of its own.
  w.DataObject(bytes.data(), bytes.size());
  w.Flush();
}

void DataBlock::WritePiece(MessageWriter& w, PieceSource& source) { w.Piece(source, "{\"data\":[", "]}", &count); }

void DataBlock::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  count = r.ReadBlockCount();
  // The sign stays in count while the magnitude gives the size; negating in unsigned arithmetic
  // keeps INT64_MIN from overflowing before the limit check refuses it.
  uint64_t size = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  if (size > kMaxWireBlock) {
    throw RemoteError(remote_code::kProtocol, "block of " + std::to_string(size) + " bytes exceeds the limit");
  }
  bytes.clear();  // its capacity stays: a reader of many pieces swaps in its buffer
  bytes.reserve(static_cast<size_t>(size));
  r.ReadRaw(static_cast<size_t>(size), &bytes);
  SkipArrayAndObject(r);
}

void ResultPiece::WritePiece(MessageWriter& w, PieceSource& source) {
  // This is the same piece writing as DataBlock, wrapped in a result array and a result object.
  w.Piece(source, "{\"result\":[{\"data\":[", "]}]}", &data.count);
}

void ResultPiece::Read(MessageReader& r) {
  r.Expect(Token::ArrayStart);
  r.Expect(Token::ObjectStart);
  // The first key inside the result must be data; any other key is raised as a missing object
  // start.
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
  // The error body is an object, so it closes with a brace and has no params array.
  w.Byte('}');
  w.Flush();
}

void ErrorMessage::Read(MessageReader& r) {
  int c = 0;
  r.ReadErrorBody(&c, &message, &name);
  code = c;
}
