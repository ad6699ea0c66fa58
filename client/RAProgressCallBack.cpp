/*
 * Turns the server's progress calls into listener calls: KindOf takes the kind from the first
 * element, as a JSON integer or decimal text, TextOf takes the second as text, and Execute answers
 * a cancel question, reports completion or passes output on.
 */
#include "client/RAProgressCallBack.h"

#include <stdexcept>

#include "client/RAAnswerParsers.h"
#include "proxy/ProgressCodes.h"

namespace {

int32_t KindOf(const nlohmann::json& args) {
  if (!args.is_array() || args.empty()) throw std::invalid_argument("Progress callback: no kind given");
  const nlohmann::json& kind = args[0];
  int32_t value = 0;
  if (kind.is_number_integer()) {
    int64_t wide = kind.get<int64_t>();
    // A wide value such as 4294967296 is rejected rather than wrapped into an int32 kind.
    if (wide < INT32_MIN || wide > INT32_MAX) throw std::invalid_argument("Progress callback: kind out of range");
    return static_cast<int32_t>(wide);
  }
  if (kind.is_string() && ra::ParseInt32(kind.get<std::string>(), &value)) return value;
  throw std::invalid_argument("Progress callback: the kind is not a number");
}

std::string TextOf(const nlohmann::json& args) {
  // A missing text gives ""; a non-string such as 5 is passed on in its JSON form "5".
  if (args.size() < 2) return {};
  const nlohmann::json& text = args[1];
  return text.is_string() ? text.get<std::string>() : text.dump();
}

}  // namespace

nlohmann::json TProgressListenerCallBack::Execute(const nlohmann::json& Args) {
  int32_t kind = KindOf(Args);
  // Without a listener the answer is "1", never a cancel.
  if (kind == progresscode::kAskCancel) return (FListener && FListener->IsCancelled()) ? "2" : "1";
  if (kind == progresscode::kCompleted) {
    if (FListener) FListener->OnCompleted();
    return "1";
  }
  if (FListener) FListener->OnOutput(kind, TextOf(Args));
  return "1";
}

RemoteCallbackRef MakeProgressCallBack(const IProgressListenerRef& Listener) {
  // The server then gets no callback at all.
  if (!Listener) return nullptr;
  return std::make_shared<TProgressListenerCallBack>(Listener);
}
