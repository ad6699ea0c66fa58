/*
 * Each parameter kind is mapped to its wire type code. Entries are kept in a std::map keyed by
 * exact name, so Register overwrites an entry with the same name. Find returns a pointer into that
 * map, or null.
 */
#include "server/MethodTable.h"

#include "transport/WireTypes.h"

int32_t MethodParam::DataType() const {
  switch (kind) {
    case ParamKind::Text: return wire_type::kWideText;
    case ParamKind::Int32: return wire_type::kInt32;
    case ParamKind::Int64: return wire_type::kInt64;
    case ParamKind::Boolean: return wire_type::kBoolean;
    case ParamKind::Stream: return wire_type::kBinaryBlob;
    case ParamKind::Json: return wire_type::kJson;
    case ParamKind::Callback: return wire_type::kCallback;
  }
  // This is reached only for a value outside the enum's listed kinds.
  return 0;
}

void MethodTable::Register(const std::string& name, std::vector<MethodParam> params, MethodHandler handler) {
  entries_[name] = MethodEntry{name, std::move(params), std::move(handler)};
}

const MethodEntry* MethodTable::Find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}
