// Fixtures of the local tool runner tests: scripts that stand in for tools,
// and a callback that records what it is sent.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "transport/RemoteCallback.h"

namespace localtest {

// Writes an executable /bin/sh script.
inline std::string MakeScript(const std::string& path, const std::string& body) {
  testsupport::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Ends a process a script recorded with `echo $$ > file`.
inline void KillRecorded(const std::string& pidFile) {
  std::string pid = testsupport::ReadFile(pidFile);
  if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
}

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
