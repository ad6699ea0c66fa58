// The portable half of the environment: lookups and %NAME% expansion on top
// of FindEnv.
#include "platform/Env.h"

namespace platform {

std::string GetEnv(const std::string& name) {
  std::string value;
  return FindEnv(name, &value) ? value : std::string();
}

std::string ExpandEnvironmentStrings(const std::string& text) {
  std::string result;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('%', pos);
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    std::string value;
    if (FindEnv(name, &value)) {
      result.append(text, pos, open - pos);
      result.append(value);
      pos = close + 1;
    } else {
      // Keep the first "%" and look again from the second: it may open a reference.
      result.append(text, pos, close - pos);
      pos = close;
    }
  }
  result.append(text, pos, std::string::npos);
  return result;
}

}  // namespace platform
