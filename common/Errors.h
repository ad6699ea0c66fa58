// The base of the program's exceptions. Every error carries the name of its
// kind, which the client prints as "<type name>: <message>" where the error
// itself is reported (a failed connection, an error escaping the main flow).
#pragma once

#include <stdexcept>
#include <string>

class TypedError : public std::runtime_error {
 public:
  TypedError(std::string typeName, const std::string& message)
      : std::runtime_error(message), typeName_(std::move(typeName)) {}
  const std::string& TypeName() const { return typeName_; }

 private:
  std::string typeName_;
};

// The type name of any exception: its own for a TypedError, "Exception" otherwise.
inline std::string ErrorTypeName(const std::exception& e) {
  if (auto* typed = dynamic_cast<const TypedError*>(&e)) return typed->TypeName();
  return "Exception";
}
