/*
 * Reads a client's callback answer as an integer code, and throws std::runtime_error with the
 * reader's message when the answer cannot be read.
 */
#include "server/ClientAnswers.h"

#include <stdexcept>
#include <string>

#include "transport/CallbackAnswer.h"

namespace srv {

int AnswerCode(const nlohmann::json& answer) {
  int32_t code = 0;
  std::string error;
  if (!ReadCallbackAnswer(answer, &code, &error)) throw std::runtime_error(error);
  return code;
}

}  // namespace srv
