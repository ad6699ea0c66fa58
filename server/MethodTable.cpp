#include "server/MethodTable.h"

int32_t MethodParam::DataType() const {
  switch (kind) {
    case ParamKind::Text: return 26;
    case ParamKind::Int32: return 6;
    case ParamKind::Int64: return 18;
    case ParamKind::Boolean: return 4;
    case ParamKind::Stream: return 33;
    case ParamKind::Json: return 37;
    case ParamKind::Callback: return 38;
  }
  return 0;
}

void MethodTable::Register(const std::string& name, std::vector<MethodParam> params, MethodHandler handler) {
  entries_[name] = MethodEntry{name, std::move(params), std::move(handler)};
}

const MethodEntry* MethodTable::Find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}
