// The client's callbacks as tdserver's methods see them, and the answers a
// client gives to a report or a question. A callback takes one JSON value
// and returns the client's answer; an empty one stands for a client that
// gave none. An answer is a decimal code, sent as a string or a number.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace srv {

// Asking waits for the answer; telling sends a report whose answer is read
// later (by the next exchange with the client, or Settle), where an error it
// brought is raised. Made from a plain function, telling asks and drops the
// answer.
class TClientCallback {
 public:
  using Ask = std::function<nlohmann::json(const nlohmann::json& argument)>;
  TClientCallback() = default;
  template <class F, class = std::enable_if_t<std::is_invocable_r_v<nlohmann::json, F&, const nlohmann::json&>>>
  TClientCallback(F ask) : ask_(std::move(ask)) {}  // NOLINT: a plain function is a callback
  TClientCallback(Ask ask, std::function<void(const nlohmann::json&)> tell, std::function<void()> settle)
      : ask_(std::move(ask)), tell_(std::move(tell)), settle_(std::move(settle)) {}

  explicit operator bool() const { return static_cast<bool>(ask_); }
  nlohmann::json operator()(const nlohmann::json& argument) const { return ask_(argument); }
  void Tell(const nlohmann::json& argument) const {
    if (tell_) tell_(argument);
    else ask_(argument);
  }
  void Settle() const {
    if (settle_) settle_();
  }

 private:
  Ask ask_;
  std::function<void(const nlohmann::json&)> tell_;
  std::function<void()> settle_;
};

// The answer codes.
enum : int {
  kAnswerGoOn = 1,
  kAnswerSkip = 2,
  kAnswerStop = 3,   // stop, or cancel what was begun
  kAnswerQuiet = 4,  // go on without further reports or questions
};

// The code of an answer (see ReadCallbackAnswer); junk throws
// std::runtime_error naming it, which fails the call that asked.
int AnswerCode(const nlohmann::json& answer);

}  // namespace srv
