// Environment and file queries of TRAClient: thin calls of the same-named
// server methods. Raised errors record 9; only ExpandPath and CreateSymLink
// fetch the server's error after a false result.
#include "client/RAAnswerParsers.h"
#include "client/RAClientBase.h"
#include "client/RAOpGuard.h"
#include "common/Errors.h"
#include "common/TimeStamp.h"
#include "proxy/RAClientProxy.h"

namespace {

// A false result is recorded without asking the server for its error; Fetch keeps the default
// policy, which asks.
ra::TFailurePolicy NoFetch() {
  ra::TFailurePolicy policy;
  policy.FetchServerError = false;
  return policy;
}

ra::TFailurePolicy Fetch() { return ra::TFailurePolicy{}; }

}  // namespace

std::map<std::string, std::string> TRAClient::GetEnv() {
  std::map<str, str> result;
  if (!FConnected || !FClientProxy) return result;
  // The answer is a flat array of pairs: ["PATH","/bin","HOME","/root"] gives PATH=/bin and
  // HOME=/root; a repeated name keeps its last value, and a null answer records a failure with an
  // empty map.
  ra::Guarded({FLastError, FLastErrNo}, errcause::kRaised, [&] {
    json answer = FClientProxy->GetEnvEx();
    if (answer.is_null()) return false;
    if (!answer.is_array() || answer.size() % 2 != 0)
      throw TypedError("EParseError", "Malformed environment answer: names and values do not pair up");
    for (size_t i = 0; i < answer.size(); i += 2) {
      if (!answer[i].is_string() || !answer[i + 1].is_string()) {
        // The map is emptied so a malformed answer never returns the pairs read before it.
        result.clear();
        throw TypedError("EParseError", "Malformed environment answer: an element is not a string");
      }
      result[answer[i].get<str>()] = answer[i + 1].get<str>();
    }
    return true;
  });
  return result;
}

TRAClient::str TRAClient::GetEnv(const str& Name) {
  str result;
  // An empty name returns "" without a server call and leaves the recorded error as it was.
  if (!FConnected || !FClientProxy || Name.empty()) return result;
  ra::Guarded({FLastError, FLastErrNo}, errcause::kRaised, [&] {
    result = FClientProxy->GetEnv(Name);
    return true;
  });
  return result;
}

bool TRAClient::SetEnv(const str& Name, const str& Value) {
  if (!FConnected || !FClientProxy || Name.empty()) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, NoFetch(),
                         [&] { return FClientProxy->SetEnvEx(Name, Value); });
}

TRAFileInfoArray TRAClient::ListFiles(const str& Path, int32_t Attr, bool IncludesTimeStamp) {
  TRAFileInfoArray result;
  if (!FConnected || !FClientProxy) return result;
  ra::Guarded({FLastError, FLastErrNo}, errcause::kRaised, [&] {
    json answer = FClientProxy->ListFiles(Path, Attr, IncludesTimeStamp);
    if (answer.is_null()) return false;
    std::string error;
    // A list the parser rejects is raised as EParseError, so it is recorded like any raised error.
    if (!ra::ParseFileList(answer, IncludesTimeStamp, result, &error)) throw TypedError("EParseError", error);
    return true;
  });
  return result;
}

bool TRAClient::DirExists(const str& Directory) {
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, NoFetch(),
                         [&] { return FClientProxy->DirExists(Directory); });
}

bool TRAClient::FileExists(const str& Path, TDateTime& LastWriteTime, int64_t& Size) {
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, NoFetch(), [&] {
    TTimeStamp ts;
    int64_t size = 0;
    // The first argument is always empty and the last 0; when the file is missing the outputs are
    // not touched.
    if (!FClientProxy->FileExistsEx(str(), Path, ts.Date, ts.Time, size, 0)) return false;
    // A time stamp the server leaves invalid becomes 0 instead of a converted date.
    LastWriteTime = IsValidTimeStamp(ts) ? TimeStampToDateTime(ts) : 0;
    Size = size;
    return true;
  });
}

bool TRAClient::ExpandPath(const str& Path, str& NewPath) {
  // NewPath is cleared first so any false result leaves it empty.
  NewPath.clear();
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, Fetch(),
                         [&] { return FClientProxy->ExpandPath(Path, NewPath); });
}

bool TRAClient::ExpandAllPaths(const str& Paths, str& NewPaths) {
  NewPaths.clear();
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, NoFetch(),
                         [&] { return FClientProxy->ExpandAllPaths(Paths, NewPaths); });
}

bool TRAClient::CreateSymLink(const str& Path, const str& LinkPath) {
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, Fetch(),
                         [&] { return FClientProxy->CreateSymLink(Path, LinkPath); });
}
