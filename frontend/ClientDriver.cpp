/*
 * Runs one client invocation. RunClient prints the banner, parses the command line and hands the
 * configured run to TDriverRun. TDriverRun reads the profile, builds the listeners and the client,
 * removes local files, then either runs local mode or connects and runs the build steps and file
 * phases. Every step and phase checks the shared FSuccess flag, so the first failure skips
 * everything after it. gOpenTotal records which total line belongs to the phase under way, so that
 * WriteInterruptedTotal can print it on an interrupt; exceptions become an error line and exit
 * code 1.
 */
#include "frontend/ClientDriver.h"

#include <atomic>
#include <exception>
#include <memory>

#include "client/RAPartialFile.h"
#include "client/RASessionLimits.h"
#include "common/Errors.h"
#include "common/Text.h"
#include "frontend/ConsoleListeners.h"
#include "frontend/ProgressLine.h"
#include "frontend/RAClientCmd.h"
#include "frontend/RALocalMode.h"
#include "frontend/RunCounters.h"
#include "platform/Clock.h"
#include "platform/Console.h"

using text::Format;

// Splits Text at line feeds and prints each non-empty piece with the error number padded to four
// digits. For example, ErrNo 7 and "bad\r\nworse\n" give "Error: E0007 bad" and "Error: E0007
// worse"; the empty piece after the last feed is dropped.
void WriteErrorLines(const TLineWriter& Writer, const std::string& Text, int32_t ErrNo) {
  auto print = [&](const std::string& piece) {
    if (!piece.empty()) Writer(Format("Error: E%.4d %s", ErrNo, piece.c_str()));
  };
  size_t start = 0;
  for (;;) {
    size_t lf = Text.find('\n', start);
    if (lf == std::string::npos) break;
    // A carriage return is trimmed only when it sits right before the feed; the lf > start test
    // keeps an empty piece from looking at a character that is not its own.
    size_t end = (lf > start && Text[lf - 1] == '\r') ? lf - 1 : lf;
    print(Text.substr(start, end - start));
    start = lf + 1;
  }
  print(Text.substr(start));
}

namespace {

// The total line of the phase under way, which an interrupt prints.
enum class TOpenTotal { kNone, kCopied, kDeleted };
// Atomic because the interrupt handler reads it on its own thread while the run thread sets it.
std::atomic<TOpenTotal> gOpenTotal{TOpenTotal::kNone};

std::string CopiedTotalLine() {
  return Format("Total file(s) copied: %d file(s)  %s bytes", RunCounters().CopiedFiles,
                platform::FormatThousands(RunCounters().CopiedBytes).c_str());
}

std::string DeletedTotalLine() {
  return Format("Total file(s) deleted: %d file(s)  %d dir(s)", RunCounters().DeletedFiles,
                RunCounters().DeletedDirs);
}

// One run after parsing: owns the client and the listeners; holds the success flag.
class TDriverRun {
 public:
  TDriverRun(TClientConfiguration& Config, const TLineWriter& Writer) : FConfig(Config), FWriter(Writer) {}
  // The run owns the client returned by GetNewClientInstance and deletes it here.
  ~TDriverRun() { delete FClient; }

  // Reads the profile, makes the listeners and the client, removes local
  // cache files (-r), then either shows the profile (-l) or connects and runs
  // the build operations and the file phases in their fixed order, each only
  // while everything before it succeeded. Returns the success flag.
  bool Run() {
    ReadProfile();
    FFileListener =
        std::make_shared<TFileListenerAdapter>(FConfig.FErrorCount, FConfig.FVerbose, FConfig.FOverwrite, FWriter);
    FConnectionListener = std::make_shared<TConnectionListenerAdapter>(FConfig.FTimeOut, FConfig.FVerbose, FWriter);
    FClient = FConfig.GetNewClientInstance(nullptr);
    // Local removal runs before the local-mode check, so -r also takes effect in local mode, and
    // always before any connection.
    RemoveLocalFiles();
    if (FConfig.FLocal) {
      RunLocalMode(FConfig, FWriter);
      return true;
    }
    // A failed connection has already printed its error lines, and no operation or file phase
    // runs.
    if (!Connect()) return false;
    RunOperations();
    RunFilePhases();
    return FSuccess;
  }

 private:
  void ReadProfile() {
    if (!FConfig.ReadProfileSettings(std::string()))
      FWriter(Format("Warning: W0015 Cannot read profile: %s, ignored", FConfig.GetProfilePath().c_str()));
  }

  void RemoveLocalFiles() {
    ResetCounters();
    if (!FConfig.FRemoveLocalPath) return;
    gOpenTotal = TOpenTotal::kDeleted;
    FWriter("Deleting file(s)...");
    for (const auto& entry : *FConfig.FRemoveLocalPath) FClient->RemoveLocalFile(entry.first, FFileListener);
    WriteDeletedTotal();
  }

  bool Connect() {
    std::string host = FConfig.GetHost();
    int32_t port = FConfig.GetPort();
    // The dummy profile connects without the Connecting line and, in SetLimits, without session
    // limits or a connect time limit.
    if (FConfig.GetProfileName() != kDummyProfileName)
      FWriter(Format("Connecting to %s on port %d... ", host.c_str(), port));
    if (!SetLimits()) return false;
    // The retry clock starts only after the limits are set, right before Connect, so time spent
    // reading the environment does not count against the time-out.
    FConnectionListener->Start();
    FClient->Connect(FConnectionListener);
    if (FClient->IsConnected()) return true;
    // The client's own error text wins; only when it is empty are the generic connection-failed
    // lines printed, with the client's error number.
    if (!FClient->GetLastError().empty()) {
      WriteErrorLines(FWriter, FClient->GetLastError(), FClient->GetLastErrNo());
    } else {
      int32_t errNo = FClient->GetLastErrNo();
      FWriter(Format("Error: E%.4d Connection to '%s' on port %d failed", errNo, host.c_str(), port));
      FWriter(
          Format("Error: E%.4d Please make sure that 'Tandem Server' is running on the host machine and is "
                 "configured to use port %d",
                 errNo, port));
    }
    return false;
  }

  // The client's time limits and download cap: -t and the environment.
  bool SetLimits() {
    if (FConfig.GetProfileName() == kDummyProfileName) return true;
    ra::TSessionLimits limits;
    std::string error;
    if (!ra::SessionLimitsFromEnvironment(&limits, &error)) {
      // An unusable environment setting is reported under the connect-failed error number, and the
      // run stops before connecting.
      WriteErrorLines(FWriter, error, errcause::kConnectFailed);
      return false;
    }
    FClient->SetSessionLimits(limits);
    FClient->SetConnectTimeLimit(FConfig.FTimeOut);
    return true;
  }

  // Runs one step when the flag is still true; a failure prints its error lines.
  template <typename Op>
  void Step(bool requested, Op op) {
    // Once FSuccess is false, every later step is skipped; a step that was not requested neither
    // runs nor changes the flag.
    if (!FSuccess || !requested) return;
    FSuccess = op();
    if (!FSuccess) WriteClientError();
  }

  void WriteClientError() { WriteErrorLines(FWriter, FClient->GetLastError(), FClient->GetLastErrNo()); }

  void RunOperations() {
    TClientConfiguration& c = FConfig;
    TRAClient& cl = *FClient;
    // The steps run in this fixed order. A failed step prints the client's error and, through
    // FSuccess, skips all following steps and all file phases.
    Step(c.FCodeSign,
         [&] { return cl.CodeSignApplication(c.FCodeSignPath, c.FCodeSignCertificate, c.FCodeSignEntitlement); });
    Step(c.FIpa, [&] {
      return cl.CreateIPhoneArchiveFile(c.FIpaPath, c.FIpaOutPath, c.FIpaCertificate, c.FIpaProfile,
                                        static_cast<BuildType>(c.FIpaKind));
    });
    Step(c.FInstallIpa, [&] { return cl.InstallIPhoneArchiveFile(c.FInstallIpaPath, c.FInstallIpaDeviceId); });
    Step(c.FPkg,
         [&] { return cl.CreateProductArchiveFile(c.FPkgPath, c.FPkgInstallPath, c.FPkgOutPath, c.FPkgCertificate); });
    Step(c.FApk, [&] {
      return cl.CreateAndroidPackageFile(c.FApkPath, c.FApkClass, c.FApkResource, c.FApkAsset, c.FApkManifest,
                                         c.FApkBasePath, c.FApkOutPath, c.FApkDebug, c.FApkSDKPath);
    });
    Step(c.FJarSign, [&] {
      return cl.JarSignApplication(c.FJarSignPath, c.FJarSignAlias, c.FJarSignKeystore, c.FJarSignSigAlg,
                                   c.FJarSignDigestAlg, c.FJarSignStorePass, c.FJarSignKeyPass, c.FJarSignDecryptPass,
                                   c.FJarSignSDKPath);
    });
    Step(c.FZipAlign, [&] {
      return cl.ZipAlignApplication(c.FZipAlignPath, c.FZipAlignOutPath, c.FZipAlignSize, c.FZipAlignSDKPath);
    });
    Step(c.FStripDebug, [&] { return cl.StripDebug(c.FStripDebugPath, c.FStripDebugOutPath, c.FStripDebugSDKPath); });
    Step(c.FUniversal, [&] {
      return cl.CreateUniversalFile(c.FUniversalPath1, c.FUniversalPath2, c.FUniversalOutPath, c.FUniversalKeepSource);
    });
    Step(c.FUWPPackaging,
         [&] { return cl.CreateUWPPackageFile(c.FUWPMakeAppxPath, c.FUWPUnsignedAppx, c.FUWPMapFile); });
    Step(c.FUWPSigning, [&] {
      return cl.SignUWPPackage(c.FUWPSignToolPath, c.FUWPUnsignedAppx, c.FUWPCertificateFile, c.FUWPDigestAlg,
                               c.FUWPCertPassword);
    });
  }

  // A list phase: header, one call per entry until the first failure, total.
  template <typename Call>
  void ListPhase(const std::unique_ptr<TKeyedSet>& entries, const char* header, bool copying, Call call) {
    // A null list (option not given) skips the phase entirely; an empty set still prints the
    // header and a zero total.
    if (!FSuccess || !entries) return;
    ResetCounters();
    // The marker is set before the header, so an interrupt at any point inside the phase prints
    // this phase's total line.
    gOpenTotal = copying ? TOpenTotal::kCopied : TOpenTotal::kDeleted;
    FWriter(header);
    for (const auto& entry : *entries) {
      FSuccess = call(entry.first, entry.second);
      if (!FSuccess) {
        WriteClientError();
        break;
      }
    }
    // The total line is printed even when an entry failed.
    if (copying)
      WriteCopiedTotal();
    else
      WriteDeletedTotal();
  }

  void RunFilePhases() {
    TClientConfiguration& c = FConfig;
    TRAClient& cl = *FClient;
    const auto& l = FFileListener;
    // The phases run in this order: remote deletes, remote directory cleaning, cache
    // synchronisation, local puts, remote puts, then gets. Only CleanRemoteDir receives an entry's
    // value.
    ListPhase(c.FRemoveRemotePath, "Deleting file(s)...", false,
              [&](const std::string& path, const std::string&) { return cl.RemoveRemoteFile(path, l); });
    ListPhase(c.FCleanRemoteDirPath, "Deleting file(s)...", false,
              [&](const std::string& dir, const std::string& list) { return cl.CleanRemoteDir(dir, list, l); });
    SynchroniseCache();
    ListPhase(c.FPutPath, "Copying file(s)...", true, [&](const std::string& entry, const std::string&) {
      std::string src, dest, destName;
      int32_t flags = filemode::kNormal;
      c.ParsePutOption(entry, src, dest, flags, destName);
      // An entry without a destination goes to the overload that takes no destination argument.
      return dest.empty() ? cl.PutFile(src, flags, destName, l) : cl.PutFile(dest, src, flags, destName, l);
    });
    ListPhase(c.FPutRemotePath, "Copying file(s)...", true, [&](const std::string& entry, const std::string&) {
      std::string src, dest, destName;
      c.ParsePutRemoteOption(entry, src, dest, destName);
      return dest.empty() ? cl.PutRemoteFile(src, destName, l) : cl.PutRemoteFile(dest, src, destName, l);
    });
    ListPhase(c.FGetPath, "Copying file(s)...", true, [&](const std::string& entry, const std::string&) {
      std::string src, dest;
      c.ParseGetOption(entry, src, dest);
      return dest.empty() ? cl.GetFile(src, l) : cl.GetFile(dest, src, l);
    });
  }

  // Every kind is still processed after a failure; the phase fails when any call failed.
  void SynchroniseCache() {
    if (!FSuccess || !FConfig.HasIncludePaths() || FConfig.FAddOptions.Empty()) return;
    ResetCounters();
    gOpenTotal = TOpenTotal::kCopied;
    FWriter("Copying file(s)...");
    bool phaseOk = true;
    for (IncludePathKind kind : kAllIncludePathKinds) {
      if (!FConfig.FAddOptions.Contains(kind)) continue;
      for (const TRAPathItem& item : FConfig.GetIncludePaths(kind)) {
        // Frameworks go through GetFrameworkFiles, which takes the mask-or-framework value before
        // the subdirectory flag; other kinds use GetFiles with those two swapped.
        bool ok = kind == FRAMEWORK
                      ? FClient->GetFrameworkFiles(item.Path, item.MaskOrFramework, item.IncludeSubDir, nullptr,
                                                   FFileListener)
                      : FClient->GetFiles(item.Path, item.IncludeSubDir, item.MaskOrFramework, nullptr, FFileListener);
        if (!ok) {
          phaseOk = false;
          WriteClientError();
          // The break leaves only this kind's items; the outer loop goes on with the next kind, so
          // one phase can print several error lines.
          break;
        }
      }
    }
    // Unlike the list phases, the flag is set once at the end, after every added kind was tried.
    FSuccess = phaseOk;
    WriteCopiedTotal();
  }

  void WriteCopiedTotal() {
    // The marker is cleared before printing, so an interrupt arriving after this point prints no
    // second total.
    gOpenTotal = TOpenTotal::kNone;
    FWriter(CopiedTotalLine());
    // The stats line appears only when the console progress line is on.
    if (ConsoleProgress()) FWriter(PhaseStatsLine(RunCounters(), platform::MonotonicMs()));
  }

  void WriteDeletedTotal() {
    gOpenTotal = TOpenTotal::kNone;
    FWriter(DeletedTotalLine());
  }

  TClientConfiguration& FConfig;
  const TLineWriter& FWriter;
  TRAClient* FClient = nullptr;
  std::shared_ptr<TFileListenerAdapter> FFileListener;
  std::shared_ptr<TConnectionListenerAdapter> FConnectionListener;
  bool FSuccess = true;
};

}  // namespace

void WriteInterruptedTotal(const TLineWriter& Writer) {
  // The download in flight is dropped first, so the total printed next leaves out the file that
  // did not finish.
  ra::AbandonFileInFlight();
  switch (gOpenTotal.load()) {
    case TOpenTotal::kCopied: Writer(CopiedTotalLine()); break;
    case TOpenTotal::kDeleted: Writer(DeletedTotalLine()); break;
    case TOpenTotal::kNone: break;
  }
}

int RunClient(const std::vector<std::string>& Args, const TLineWriter& Writer) {
  try {
    // The banner and a blank line come before parsing, so they precede any line the parser writes.
    Writer(kBanner);
    Writer(std::string());
    TClientConfiguration config(Writer);
    // Parsing may end the program: kExitSuccess and kExitFailure return at once, without reading
    // the profile or connecting.
    switch (config.ParseCmdLineOptions(Args)) {
      case ParseOutcome::kExitSuccess:
        return 0;
      case ParseOutcome::kExitFailure:
        return 1;
      case ParseOutcome::kRun:
        break;
    }
    // UTF-8 console output is switched on before the run writes any further line.
    if (config.FUTF8Encoding) platform::SetConsoleUtf8(true);
    TDriverRun run(config, Writer);
    return run.Run() ? 0 : 1;
  } catch (const std::exception& e) {
    // An error escaping the main flow is a failure, not a success.
    Writer(ErrorTypeName(e) + ": " + e.what());
    return 1;
  } catch (...) {
    Writer("Exception: unknown error");
    return 1;
  }
}
