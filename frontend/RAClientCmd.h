// TClientConfiguration: the run's configuration. A profile (overwrite rule
// off, so command-line values win over the file read afterwards) extended by
// the settings and requests of one command line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/ConsoleOutput.h"
#include "frontend/OptionValues.h"
#include "profile/RAClientProfile.h"

// How the run goes on after parsing.
enum class ParseOutcome {
  kRun,          // parsing done; the driver runs
  kExitSuccess,  // the usage screen was shown (exit code 0)
  kExitFailure,  // invalid option or missing profile name (exit code 1)
};

class TClientConfiguration : public TRAClientProfile {
 public:
  // Warnings and errors of parsing go to Writer.
  explicit TClientConfiguration(TLineWriter Writer = ConsoleLineWriter());
  ~TClientConfiguration() override = default;

  // Reads every argument in order; see ParseOutcome.
  ParseOutcome ParseCmdLineOptions(const std::vector<std::string>& Args);

  // Profile setters that warn about a refused value.
  bool SetPlatform(const str& aPlatform) override;
  bool SetSysRoot(const str& Dir) override;

  void SetPort(const str& Port);
  using TRAClientProfile::SetPort;
  void SetPassword(const str& Password, bool Encrypted);
  void SetPassFile(const str& PassFile);
  void SetLocal(bool Local) { FLocal = Local; }
  void SetVerbose(bool Verbose) { FVerbose = Verbose; }
  void SetUTF8Encode(bool UTF8Encoding) { FUTF8Encoding = UTF8Encoding; }
  void SetOverwrite(bool Overwrite) { FOverwrite = Overwrite; }
  void SetTimeOut(const str& Duration);
  void SetErrorCount(const str& ErrorCount);

  // Field-list setters: a wrong list prints the option's warning and changes nothing.
  void SetCodeSign(const str& Option);
  void SetIpa(const str& Option);
  void SetInstallIpa(const str& Option);
  void SetPkg(const str& Option);
  void SetApk(const str& Option);
  void SetJarSign(const str& Option);
  void SetZipAlign(const str& Option);
  void SetStripDebug(const str& Option);
  void SetUniversal(const str& Option);
  void SetUWPPackage(const str& Option);
  void SetUWPSign(const str& Option);
  // Accepts any value; no operation uses it.
  void SetSDKPath(const str& Option) { (void)Option; }

  // Entry lists, each replacing the field's keyed set.
  void SetCleanRemoteDirPath(const std::vector<str>& Paths);
  void SetRemoveLocalPath(const std::vector<str>& Paths) { FRemoveLocalPath = SplitEntries(Paths); }
  void SetRemoveRemotePath(const std::vector<str>& Paths) { FRemoveRemotePath = SplitEntries(Paths); }
  void SetPutPath(const std::vector<str>& Paths) { FPutPath = SplitEntries(Paths); }
  void SetPutRemotePath(const std::vector<str>& Paths) { FPutRemotePath = SplitEntries(Paths); }
  void SetGetPath(const std::vector<str>& Paths) { FGetPath = SplitEntries(Paths); }

  // One entry of -u: source, destination directory, mode (W0006 for a bad
  // one, then 0) and destination name. Always true.
  bool ParsePutOption(const str& Option, str& Src, str& Dest, int32_t& Flags, str& DestName);
  // One entry of -U.
  bool ParsePutRemoteOption(const str& Option, str& Src, str& Dest, str& DestName);
  // One entry of -g.
  bool ParseGetOption(const str& Option, str& Src, str& Dest);

  // --- The run's settings and requests ---
  int32_t FTimeOut = 0;
  bool FLocal = false;
  bool FVerbose = false;
  bool FUTF8Encoding = false;
  int32_t FErrorCount = 20;
  bool FOverwrite = true;
  IncludePathKindSet FAddOptions;
  bool FCodeSign = false;
  str FCodeSignCertificate, FCodeSignPath, FCodeSignEntitlement;
  bool FIpa = false;
  str FIpaPath, FIpaOutPath, FIpaCertificate, FIpaProfile;
  int32_t FIpaKind = 0;
  bool FInstallIpa = false;
  str FInstallIpaPath, FInstallIpaDeviceId;
  bool FPkg = false;
  str FPkgPath, FPkgOutPath, FPkgInstallPath, FPkgCertificate;
  bool FApk = false;
  str FApkSDKPath, FApkPath, FApkClass, FApkResource, FApkAsset, FApkManifest, FApkBasePath, FApkOutPath;
  bool FApkDebug = false;
  bool FJarSign = false;
  str FJarSignSDKPath, FJarSignPath, FJarSignAlias, FJarSignKeystore, FJarSignSigAlg, FJarSignDigestAlg,
      FJarSignStorePass, FJarSignKeyPass;
  bool FJarSignDecryptPass = false;
  bool FZipAlign = false;
  str FZipAlignSDKPath, FZipAlignPath, FZipAlignOutPath;
  int32_t FZipAlignSize = 0;
  bool FStripDebug = false;
  str FStripDebugSDKPath, FStripDebugPath, FStripDebugOutPath;
  bool FUniversal = false;
  str FUniversalPath1, FUniversalPath2, FUniversalOutPath;
  bool FUniversalKeepSource = false;
  bool FUWPPackaging = false, FUWPSigning = false;
  str FUWPMakeAppxPath, FUWPUnsignedAppx, FUWPMapFile;
  str FUWPSignToolPath, FUWPCertificateFile, FUWPDigestAlg, FUWPCertPassword;
  std::unique_ptr<TKeyedSet> FCleanRemoteDirPath;  // directory -> list file
  std::unique_ptr<TKeyedSet> FRemoveLocalPath, FRemoveRemotePath, FPutPath, FPutRemotePath, FGetPath;

 protected:
  void Warn(const std::string& line) { FWriter(line); }
  TLineWriter FWriter;
};

// The command line's own errors and their numbers.
inline constexpr const char* kInvalidOptionError = "Error: E%.4d Invalid option: %s; use tdclient -? for Help";
inline constexpr int32_t kInvalidOptionErrNo = 1;
inline constexpr const char* kMissingProfileError = "Error: E%.4d Missing profile name; use tdclient -? for Help";
inline constexpr int32_t kMissingProfileErrNo = 2;
