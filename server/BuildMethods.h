// tdserver's build and signing methods: CodeSignApplication,
// CreateIPhoneArchiveFile, CreateProductArchiveFile, InstallIPhoneArchiveFile,
// CreateUniversalFile, GetDeveloperID and CreateDebugSymbolBundle. Each runs
// the host's own tools (codesign, ditto, productbuild, xcrun, lipo,
// security, dsymutil); where the host lacks one, the method answers false
// and GetLastError names the missing tool (code 7); a tool that fails gives
// code 8 with its output.
//
// Paths are the client's: inputs are read anywhere the scratch root allows,
// outputs and removed sources must lie inside the scratch directory.
#pragma once

#include <cstdint>
#include <string>

#include "server/MethodTable.h"
#include "server/ServerPaths.h"
#include "server/SessionState.h"

namespace srv {

// The work behind the methods, independent of the wire; failures go to the
// session's last error.
class TBuildMethods {
 public:
  explicit TBuildMethods(TSessionState& state);

  bool CodeSignApplication(const std::string& path, const std::string& identity, const std::string& entitlement);
  // Embeds the provisioning profile (when given), signs the application and
  // zips it as Payload/<name>.app into archivePath.
  bool CreateIPhoneArchiveFile(const std::string& path, const std::string& archivePath, const std::string& identity,
                               const std::string& profilePath, int32_t kind);
  bool CreateProductArchiveFile(const std::string& path, const std::string& installPath,
                                const std::string& archivePath, const std::string& identity);
  bool InstallIPhoneArchiveFile(const std::string& path, const std::string& deviceId);
  // Joins two single-architecture files; the sources go unless keepSource.
  bool CreateUniversalFile(const std::string& sourcePath1, const std::string& sourcePath2,
                           const std::string& universalPath, bool keepSource);
  // From a certificate name ("... (TEAMID)") or a provisioning profile's
  // TeamIdentifier.
  bool GetDeveloperID(const std::string& profilePathOrCertificate, bool isCertificate, std::string* developerID);
  bool CreateDebugSymbolBundle(const std::string& path, const std::string& debugSymbolPath);

 private:
  bool Resolve(const std::string& remote, TAccess access, std::string* local);
  bool Tool(const std::string& tool, const std::vector<std::string>& args, std::string* output = nullptr);
  bool Fail(int32_t code, const std::string& text) { return FState.Fail(code, text); }

  TSessionState& FState;
  TScratchRoot FRoot;
};

void RegisterBuildMethods(MethodTable& table);

}  // namespace srv
