// Fixtures of the local tool runner tests: a callback that records what it
// is sent.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "transport/RemoteCallback.h"

namespace localtest {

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
