// Fixture of the transfer tests: a tdserver on loopback over its own scratch
// folder, a home folder with the profile, an SDK-like tree outside the
// scratch folder, and file helpers with whole-second time stamps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/RAClientBase.h"
#include "server/MethodTable.h"
#include "tests/support/TestSupport.h"

namespace transfertest {

// Creates path (and its folders) with content and the given modification time.
void MakeFile(const std::string& path, const std::string& content, int64_t mtimeSec);
int64_t MtimeSec(const std::string& path);
bool Exists(const std::string& path);
// Every regular file below dir, relative, sorted.
std::vector<std::string> FilesBelow(const std::string& dir);
// The lines of out that start with prefix.
std::vector<std::string> LinesStartingWith(const std::string& out, const std::string& prefix);

// The SDK-like tree written below root: counts of what the mirror fetches.
struct SdkTree {
  std::string sdk;           // root + "/SDKs/A.sdk"
  int files = 0;             // files a full mirror fetches
  int64_t bytes = 0;         // their bytes
  std::string aHeader;       // one header below usr/include (absolute)
};
SdkTree MakeSdkTree(const std::string& root);

// For a server in this process (a LoopbackServer over table): the session
// state, connection and file methods of tdserver over scratch, for Linux64.
void InstallFileMethods(MethodTable& table, const std::string& scratch);
// A Linux64 client of the loopback server on port, not connected yet.
std::unique_ptr<TRAClient> LoopbackClient(const std::string& name, int port, const std::string& sysroot,
                                          IVirtualFileRef vfs = nullptr);

// For fixtures run once per set of transport filters: the --filters values
// ("" for none) and readable test names.
extern const char* const kFilterSets[5];
std::string FilterSetName(const ::testing::TestParamInfo<const char*>& info);

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override;
  testsupport::RunResult Client(const std::vector<std::string>& args);
  // Saves the profile "p" for the server with extra options (paths, sysroot).
  void MakeProfile(const std::vector<std::string>& extra);
  std::string Connecting() const;
  // Banner, blank line and connecting line, then rest.
  std::vector<std::string> Expected(const std::vector<std::string>& rest) const;
  // The local path of a remote absolute path cached below the sysroot.
  std::string Cached(const std::string& remoteAbsolute) const { return sysroot() + remoteAbsolute; }
  std::string sysroot() const { return home_.Sub("sysroot"); }
  std::string scratch() const { return root_.path(); }

  // Further tdserver options (set before SetUp, e.g. by a fixture's constructor).
  std::vector<std::string> serverExtra_;
  std::string sendAhead_;  // TDCLIENT_SEND_AHEAD of the client's runs; empty: unset
  testsupport::TempDir home_;
  testsupport::TempDir root_;
  testsupport::TempDir data_;
  std::unique_ptr<testsupport::ServerProcess> server_;
};

}  // namespace transfertest
