// Fixtures of the local tool runner tests: programs that stand in for tools,
// and a callback that records what it is sent.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"
#include "transport/RemoteCallback.h"

namespace localtest {

// Writes an executable /bin/sh script (POSIX systems only).
inline std::string MakeScript(const std::string& path, const std::string& body) {
  testsupport::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  platform::SetExecutable(path, true, nullptr);
  return path;
}

using testsupport::KillRecorded;

class RecordingCallback : public RemoteCallback {
 public:
  explicit RecordingCallback(std::function<nlohmann::json(const nlohmann::json&)> answer = nullptr)
      : answer_(std::move(answer)) {}
  nlohmann::json Execute(const nlohmann::json& argument) override {
    calls.push_back(argument);
    return answer_ ? answer_(argument) : nlohmann::json("1");
  }
  std::vector<nlohmann::json> calls;

 private:
  std::function<nlohmann::json(const nlohmann::json&)> answer_;
};

}  // namespace localtest
