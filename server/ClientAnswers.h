// The client's callbacks as tdserver's methods see them, and the answers a
// client gives to a report or a question. A callback takes one JSON value
// and returns the client's answer; an empty one stands for a client that
// gave none. An answer is a decimal code, sent as a string or a number.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

namespace srv {

using TClientCallback = std::function<nlohmann::json(const nlohmann::json& argument)>;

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
