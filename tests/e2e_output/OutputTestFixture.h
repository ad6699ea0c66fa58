// Fixture of the output tests: the transfer tests' tdserver and profile, and
// tdclient run live (on a pipe or a terminal) with the same environment.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_output/OutputTestSupport.h"
#include "tests/e2e_transfer/TransferTestSupport.h"

namespace outputtest {

class OutputTest : public transfertest::TransferTest {
 protected:
  // The environment of every client run, with TDCLIENT_PROGRESS as given
  // (empty: not set).
  std::map<std::string, std::string> Env(const std::string& progress = "") const {
    return {{"HOME", home_.path()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", ""}, {"QWSAppDataBaseDir", ""},
            {"QWSPROFILESDIR", ""},  {"QWS", ""},           {"USERNAME", "tester"},   {"LC_ALL", "C"},
            {"LANG", ""},            {"TDCLIENT_PROGRESS", progress}};
  }
  // tdclient with args, its output on a pipe (width 0) or a terminal.
  std::unique_ptr<LiveClient> Start(const std::vector<std::string>& args, const std::string& progress = "",
                                    int width = 0) const {
    return std::make_unique<LiveClient>(args, Env(progress), home_.path(), width);
  }
  // Saves the profile "p" for a server on port (the relay's or the server's).
  void ProfileFor(int port, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"-l", "-h127.0.0.1", "-p" + std::to_string(port), "-mLinux64", "-pwsecret",
                                  "-s" + sysroot()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("p");
    auto client = Start(args);
    ASSERT_EQ(client->Finish(), 0) << client->output();
  }
};

}  // namespace outputtest
