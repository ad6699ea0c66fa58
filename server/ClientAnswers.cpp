#include "server/ClientAnswers.h"

#include <charconv>
#include <string>

namespace srv {

int AnswerCode(const nlohmann::json& answer) {
  if (answer.is_number_integer()) return answer.get<int>();
  if (answer.is_string()) {
    const std::string& s = answer.get_ref<const std::string&>();
    int code = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), code);
    if (ec == std::errc() && ptr == s.data() + s.size()) return code;
  }
  return 0;
}

}  // namespace srv
