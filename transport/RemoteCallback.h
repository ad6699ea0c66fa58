// A callback object handed to a server method. The server invokes it in the
// middle of a call; the answer goes back on the same connection. Callbacks are
// shared: the command parameter that carries one keeps a reference until the
// next call of the same method replaces it.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

class RemoteCallback {
 public:
  virtual ~RemoteCallback() = default;
  // Receives the server's argument and returns the answer sent back.
  virtual nlohmann::json Execute(const nlohmann::json& argument) = 0;
};

using RemoteCallbackRef = std::shared_ptr<RemoteCallback>;
