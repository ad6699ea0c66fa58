// The server's method table: each method is registered with its parameter
// list (name, kind, direction; the result last) and a handler. The handler
// reads in-values, writes out-values, reads in-streams piecewise, hands out
// result streams that are sent piecewise, and may call the client's callbacks.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Stream.h"
#include "transport/MessageWriter.h"
#include "transport/WireTypes.h"

enum class ParamKind { Text, Int32, Int64, Boolean, Stream, Json, Callback };
enum class Dir : int32_t {
  In = wire_direction::kIn,
  Out = wire_direction::kOut,
  InOut = wire_direction::kInOut,
  Result = wire_direction::kReturn,
};

struct MethodParam {
  std::string name;
  ParamKind kind = ParamKind::Text;
  Dir dir = Dir::In;
  int32_t DataType() const;  // the wire_type code of the kind
};

// What a handler knows about its connection; user holds the methods' own state.
struct SessionContext {
  RemoteProperties properties;  // from the connect message
  std::string peerAddress;
  std::any user;
};

// One running call, as the handler sees it. Every accessor raises
// std::invalid_argument for an ordinal outside the list or of another kind.
class MethodCall {
 public:
  virtual ~MethodCall() = default;
  virtual size_t Count() const = 0;
  virtual SessionContext& Session() = 0;

  virtual bool IsNull(size_t i) = 0;
  virtual std::string Text(size_t i) = 0;
  virtual int32_t Int32(size_t i) = 0;
  virtual int64_t Int64(size_t i) = 0;
  virtual bool Bool(size_t i) = 0;
  virtual nlohmann::json Json(size_t i) = 0;
  // The client's stream, fetched piece by piece as it is read; an empty stream
  // for null.
  virtual TStream& InStream(size_t i) = 0;

  virtual void SetText(size_t i, const std::string& utf8) = 0;
  virtual void SetInt32(size_t i, int32_t value) = 0;
  virtual void SetInt64(size_t i, int64_t value) = 0;
  virtual void SetBool(size_t i, bool value) = 0;
  virtual void SetJson(size_t i, const nlohmann::json& value) = 0;
  // Sent after the call, the rest of it in pieces as the client asks.
  virtual void SetStream(size_t i, std::unique_ptr<TStream> stream) = 0;
  virtual void SetNull(size_t i) = 0;

  // Runs the client's callback at ordinal i and returns its answer. Raises
  // RemoteError when the client answers with an error.
  virtual nlohmann::json Callback(size_t i, const nlohmann::json& argument) = 0;
  // The same for a report whose answer the method does not need before it
  // goes on: the answer is read later, by the next exchange with the client
  // or by Settle, which raise the error it brought. Here: an ordinary call.
  virtual void Tell(size_t i, const nlohmann::json& argument) { Callback(i, argument); }
  virtual void Settle() {}
};

// Raise to fail the call with an error answer carrying this code; any other
// exception is answered with code 0.
using MethodHandler = std::function<void(MethodCall&)>;

struct MethodEntry {
  std::string name;  // as the client prepares it, e.g. "TServerMethods.DirExists"
  std::vector<MethodParam> params;
  MethodHandler handler;
};

class MethodTable {
 public:
  // Replaces an entry of the same name.
  void Register(const std::string& name, std::vector<MethodParam> params, MethodHandler handler);
  const MethodEntry* Find(const std::string& name) const;  // exact match
  // Called once per connection before its first call (optional).
  std::function<void(SessionContext&)> onSessionStart;
  // Asked before each execution (optional); false refuses the call with the
  // text left in refusal.
  std::function<bool(SessionContext&, const MethodEntry&, std::string* refusal)> allowCall;

 private:
  std::map<std::string, MethodEntry> entries_;
};
