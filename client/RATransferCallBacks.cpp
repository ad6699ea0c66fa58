/*
 * Answers the server's transfer callbacks with a decimal code as a JSON string. The put callback
 * takes the target's directory on its first call and running byte totals after it, each checked as
 * whole decimal text; the removal callback either asks a filter whether to take an entry or tells
 * the listener one was deleted.
 */
#include "client/RATransferCallBacks.h"

#include <charconv>
#include <stdexcept>

namespace {

nlohmann::json Answer(int32_t code) { return nlohmann::json(std::to_string(code)); }

int64_t DecimalOf(const nlohmann::json& value) {
  if (!value.is_string()) throw std::invalid_argument("Progress value is not a text");
  const std::string& s = value.get_ref<const std::string&>();
  int64_t number = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), number);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty())
    throw std::invalid_argument("Invalid progress value: " + s);
  return number;
}

}  // namespace

nlohmann::json TPutFileListenerCallBack::Execute(const nlohmann::json& Args) {
  if (FParent.empty()) {
    // A non-string directory is kept in its JSON form; the host name becomes "host:directory" for
    // every later listener call.
    FParent = Args.is_string() ? Args.get<std::string>() : Args.dump();
    FHostName = FHostName + ":" + FParent;
    if (FListener) FListener->PreCopy(FHostName, FDir, FName, FSize);
    return Answer(copycode::kGoOn);
  }
  // The total is checked even without a listener, so bad text raises in either case.
  int64_t copied = DecimalOf(Args);
  if (!FListener) return Answer(copycode::kGoOnQuietly);
  return Answer(FListener->BytesCopied(FHostName, FDir, FName, FSize, copied, nullptr));
}

nlohmann::json TRemoveFileListenerCallBack::Execute(const nlohmann::json& Args) {
  if (!Args.is_array() || Args.size() < 4 || !Args[0].is_boolean() || !Args[1].is_string() || !Args[2].is_string())
    throw std::invalid_argument("Invalid removal report");
  const std::string dir = Args[1].get<std::string>();
  const std::string name = Args[2].get<std::string>();
  // A true first element is a question to the filter; false reports a finished deletion to the
  // listener.
  if (Args[0].get<bool>()) {
    if (!FFIlter) return Answer(4);
    int32_t flags = 0;
    // A fourth element that is not a boolean counts as not a directory.
    bool isDirectory = Args[3].is_boolean() && Args[3].get<bool>();
    return Answer(FFIlter->Accept(dir, name, isDirectory, flags));
  }
  if (!FListener) return Answer(4);
  FListener->Deleted(dir, name);
  return Answer(1);
}
