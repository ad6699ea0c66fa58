// The messages of the wire, one struct per kind, each with the one Write that
// puts it on the wire and the one Read that takes it off; client and server
// both use them. Method messages (client to server) are read after their head
// (ReadMethodHead); the server's answers and requests after their key, the
// "result" answers after MessageReader::ReadResultStart. Every Read raises
// RemoteError when the bytes do not fit; blocks are checked against a limit
// before their bytes are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "transport/MessageReader.h"
#include "transport/MessageWriter.h"

// Largest callback, metadata, row or stream-piece block either end takes.
constexpr size_t kMaxWireBlock = 64u << 20;

// The ten-field description of a parameter.
struct RemoteParameterInfo {
  int32_t dataType = 0;
  int32_t subType = 0;
  int32_t direction = 0;
  int64_t precision = 0;
  int32_t scale = 0;
  std::string name;
  int32_t childPosition = 0;
  int32_t size = 0;
  int32_t flags = 0;
  bool hasLiteral = false;  // flags bit wire_flag::kLiteral
  std::string literal;
};

// {"method":"X","params":[ : the method's code; its name in name.
MessageCode ReadMethodHead(MessageReader& reader, std::string* name);

// --- Client to server; each Write ends with a flush ---

// {"method":"connect","params":[{"K1":"V1",...}]}
struct ConnectMessage {
  RemoteProperties properties;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
};

// {"method":"prepare","params":[H,false,"T","X"(,{"parameters":[...]})]}
struct PrepareMessage {
  int64_t handle = -1;
  std::string type;
  std::string text;
  std::string parametersObject;  // written as it is; skipped when read
  // flush false leaves the message in the buffer (several prepared at once).
  void Write(MessageWriter& w, bool flush = true) const;
  void Read(MessageReader& r);
};

// {"method":"execute","params":[{"handle":[H]}(,{"parameters":[...]})(,{"data":[N,R]})]}
struct ExecuteMessage {
  int64_t handle = -1;
  std::string parametersObject;  // written as it is; skipped when read
  bool hasRow = false;
  std::string row;
  // flush false leaves the message in the buffer (executions sent ahead).
  void Write(MessageWriter& w, bool flush = true) const;
  // Rows longer than maxRow, or with a negative count, are refused.
  void Read(MessageReader& r, size_t maxRow);
};

// {"method":"command_close","params":[H]}
struct CommandCloseMessage {
  int64_t handle = -1;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
};

// {"method":"disconnect","params":[G]}
struct DisconnectMessage {
  int64_t handle = -1;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
};

// {"method":"more_blob","params":[H,B,W,O,P,Q]}: the client asks for the next
// piece of a result stream. Read takes H, B, W and O.
struct MoreBlobMessage {
  int64_t handle = -1;
  int64_t blobId = 0;
  int64_t rowNumber = 0;
  int64_t ordinal = 0;
  bool parameterRow = true;
  int64_t rowHandle = 0;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
};

// --- Server to client ---

// {"parameters":[N,[type,sub,dir,precision,scale,"name",child,size,flags(,"literal")],...]}
// Read (after the key) applies the reader's rules: a text's size from its
// precision, the flag wire_flag::kFromServer on each.
struct ParameterList {
  std::vector<RemoteParameterInfo> items;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
  std::string Object() const;  // the bytes Write writes; empty without items
};

// {"result":[G,"P",V]}
struct ConnectResult {
  int64_t handle = -1;
  std::string productName;
  int32_t protocolVersion = 0;  // 0 when the answer has none
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
};

// {"result":[{"handle":[H]},{"fields":[...]},{"parameters":[...]}]}, any
// of them left out. An object with another key ends the reading there.
struct PrepareResult {
  bool hasHandle = false;
  int64_t handle = -1;
  bool hasParameters = false;
  ParameterList parameters;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
};

// {"result":[{"data":[N,R]},{"handle":[H]},{"rows":[N]},{"session":[..]},...]}:
// the objects present; other keys are skipped.
struct ExecuteResult {
  bool hasRow = false;
  std::string row;
  bool hasHandle = false;
  int64_t handle = -1;
  int32_t isolationLevel = -1;  // from a "session" object
  bool hasParameters = false;
  ParameterList parameters;
  void Write(MessageWriter& w) const;  // the row only
  void Read(MessageReader& r);
};

// {"callback":[N,J]}: J the JSON text of [ordinal, kind, argument].
struct CallbackRequest {
  std::string json;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
};

// {"more_blob":[H,B,W,O,Q]}: the server asks for the next piece of an in-stream.
struct MoreBlobRequest {
  int64_t handle = 0;
  int64_t blobId = 0;
  int64_t rowNumber = 0;
  int64_t ordinal = 0;
  int64_t rowHandle = 0;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
};

// {"metadata":[N,J]}: J a JSON object, read and dropped by the client.
struct MetadataNotice {
  std::string json;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);
};

// --- Either way ---

// {"data":[N,bytes]}: a callback answer, or a stream piece (its count padded
// to nine characters, negative for the last piece). Read takes either form.
struct DataBlock {
  int64_t count = 0;
  std::string bytes;
  void Write(MessageWriter& w) const;  // count = bytes.size()
  // The next piece of source, read straight into the writer's buffer; the
  // count sent is set.
  void WritePiece(MessageWriter& w, PieceSource& source);
  void Read(MessageReader& r);
  bool Last() const { return count <= 0; }
};

// {"result":[{"data":[N,R]}]}: the next piece of a result stream.
struct ResultPiece {
  DataBlock data;
  void WritePiece(MessageWriter& w, PieceSource& source);
  void Read(MessageReader& r);  // after ReadResultStart
};

// {"error":{"name":"S","code":C,"message":"T"} (the outer object left open).
struct ErrorMessage {
  std::string name;
  int32_t code = 0;
  std::string message;
  void Write(MessageWriter& w) const;
  void Read(MessageReader& r);  // after the key
};
