// Connect, Disconnect and what they need: the session's property set, the
// version rule, the installer copy on a version mismatch and the local
// address sent with SetAddress. The dummy profile connects to the local
// method set without any network traffic.
#include <exception>
#include <memory>

#include "client/RAAuthCallback.h"
#include "client/RAClientBase.h"
#include "client/RADownloadAhead.h"
#include "common/Errors.h"
#include "common/Text.h"
#include "local/RALocalProxy.h"
#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/Tcp.h"
#include "proxy/RAClientProxy.h"
#include "proxy/ServerCatalogue.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"

namespace {

constexpr int32_t kRequiredMajor = 101;
constexpr int32_t kRequiredMinor = 133;
constexpr const char* kExpectedVersion = "10.1.1.33";

// A refusal after the session stood; the number is already recorded.
class EConnectRefused : public TypedError {
 public:
  explicit EConnectRefused(const std::string& message) : TypedError("Exception", message) {}
};

}  // namespace

std::vector<std::pair<std::string, std::string>> TRAClient::SessionProperties() const {
  return {
      {"DriverName", "Skylark"},
      {"HostName", FHostName},
      {"Port", std::to_string(FPort)},
      {"SLAuthenticationUser", ""},
      {"SLAuthenticationPassword", FPassword},
      {"BufferKBSize", "512"},
      {"IPImplementationID", "Tether.IPPeerImpl"},
  };
}

void TRAClient::SetSessionLimits(const ra::TSessionLimits& Limits) {
  std::lock_guard<std::recursive_mutex> lock(FLockObject);
  FLimits = Limits;
  if (FConnection) FConnection->SetSendAhead(FLimits.SendAhead);
}

bool TRAClient::Connect(const IConnectionListenerRef& Listener) {
  std::lock_guard<std::recursive_mutex> lock(FLockObject);
  Disconnect();
  if (FName == kDummyProfileName) {
    FConnection.reset();
    FClientProxy = std::make_unique<TLocalMethodsClient>();
    FConnected = true;
    return true;
  }
  const RemoteProperties properties = SessionProperties();
  const std::string clientName = platform::GetEnv("USERNAME") + "-" + FName;
  bool retryAllowed = true;
  for (;;) {
    FLastErrNo = 0;
    std::unique_ptr<RemoteConnection> connection;
    try {
      WaitLimits limits;
      limits.connectDeadlineMs = platform::MonotonicMs() + FConnectLimitMs;
      connection = RemoteConnection::Open(properties, limits);
    } catch (const platform::ESocketError&) {
      FLastError.clear();
    } catch (const PeerSilentError&) {
      // Reported as a failed connection; the server did answer the TCP connect.
      FLastError.clear();
      retryAllowed = false;
    } catch (const std::exception& e) {
      // The server answered (a wrong password, say): asking again cannot help.
      FLastError = ErrorTypeName(e) + ": " + e.what();
      retryAllowed = false;
    }
    if (connection && connection->IsOpen()) {
      retryAllowed = false;
      FConnection = std::move(connection);
      FConnection->SetSendAhead(FLimits.SendAhead);
      FConnected = true;
      VerifySession(clientName);
    } else if (connection) {
      CloseQuietly(*connection);
    }
    if (FConnected) break;
    if (retryAllowed && Listener && Listener->Retry()) {
      platform::SleepMs(20);
      continue;
    }
    if (FLastErrNo == 0) FLastErrNo = errcause::kConnectFailed;
    break;
  }
  return FConnected;
}

// The calls on a freshly opened session; any failure ends the session.
void TRAClient::VerifySession(const std::string& ClientName) {
  try {
    FClientProxy = std::make_unique<TServerMethodsClient>(FConnection.get(), false);
    FClientProxy->PrepareTogether({catalogue::SetName, catalogue::SetAddress, catalogue::VerifyPlatform,
                                   catalogue::SetSDKPath, catalogue::SetSupportSymLink, catalogue::GetDebugWithPort});
    FClientProxy->SendSetName(ClientName);
    const std::string address = GetLocalAddress();
    FClientProxy->SendSetAddress(address, std::make_shared<TAuthenticationCallBack>(ClientName, address));
    FClientProxy->ReceiveSent();  // nothing may follow a call whose callbacks are still to come
    FRemoteSysRoot.clear();
    std::string serverPlatform;
    int32_t major = 0, minor = 0;
    const bool platformOk = FClientProxy->VerifyPlatform(FPlatform, serverPlatform, major, minor, FRemoteSysRoot);
    // The connect phase ends here; from now on the server may be silent for the idle time.
    WaitLimits limits;
    limits.idleMs = FLimits.IdleMs;
    FConnection->SetWaitLimits(limits);
    if (!platformOk) {
      FLastErrNo = errcause::kPlatformRefused;
      throw EConnectRefused(text::Format(
          "Connection refused. Profile platform (%s) does not match remote/host machine platform (%s)",
          FPlatform.c_str(), serverPlatform.c_str()));
    }
    if (major != kRequiredMajor || minor < kRequiredMinor) {
      FLastErrNo = errcause::kVersionMismatch;
      throw EConnectRefused(VersionRefusal());
    }
    TDownloadAhead::PrepareTree(*FClientProxy);  // with the session's last calls, for the first download
    FClientProxy->SendSetSDKPath(FSDKPath);
    FClientProxy->SendSetSupportSymLink(false);
    FClientProxy->SendGetDebugWithPort();
    FClientProxy->ReceiveSent();
    FDebugWithPort = FClientProxy->DebugWithPortAnswer();
  } catch (const PeerSilentError& e) {
    // Silent in the connect phase: reported as a failed connection.
    FLastError = e.InConnectPhase() ? std::string() : e.what();
    Disconnect();
  } catch (const std::exception& e) {
    FLastError = e.what();
    Disconnect();
  }
}

// The refusal text for a server of another version; on OSX32 and Linux64 it
// tells whether a new installer package reached the server.
std::string TRAClient::VersionRefusal() {
  const std::string head =
      text::Format("Connection refused. Tandem Server version mismatch - expecting version '%s'", kExpectedVersion);
  if (FPlatform != "OSX32" && FPlatform != "Linux64") return head;
  const int32_t mismatch = FLastErrNo;
  if (CopyServerInstaller()) {
    FLastErrNo = mismatch;
    return head + text::Format(
                      ".\r\n\r\nA new Tandem Server installer package has been copied to directory '%s' on host "
                      "machine '%s'. Please reinstall and restart the Tandem Server to resolve this problem.",
                      FRemoteSysRoot.c_str(), FHostName.c_str());
  }
  if (FLastErrNo == 0) FLastErrNo = mismatch;
  return head + text::Format(
                    ".\r\n\r\nAn error occurred while copying a new Tandem Server installer package to directory "
                    "'%s' on host machine '%s' - '%s'",
                    FRemoteSysRoot.c_str(), FHostName.c_str(), FLastError.c_str());
}

bool TRAClient::CopyServerInstaller() {
  std::string folder = platform::GetEnv("QWS");
  if (folder.empty() || FPlatform != "OSX32") return false;
  // A local path: the platform's separator.
  const char sep = platform::kPathSeparator;
  if (folder.back() != '\\' && folder.back() != '/') folder += sep;
  const std::string package = folder + "TDServer" + sep + "TDServer19.0.pkg";
  return PutFile(".\\", package, filemode::kRunnable, std::string(), nullptr);
}

std::string TRAClient::GetLocalAddress() {
  std::string result = platform::GetEnv("USERNAME");
  try {
    std::string host = platform::LocalHostName();
    if (!host.empty()) {
      result = host;
      std::string ip = platform::FirstIPv4Address(host);
      if (!ip.empty()) result = host + " [" + ip + "]";
    }
  } catch (const std::exception&) {
    // the address stays as it is
  }
  return result;
}

void TRAClient::CloseQuietly(RemoteConnection& Connection) {
  try {
    Connection.Close();
  } catch (const std::exception&) {
  }
}

void TRAClient::Disconnect() {
  if (!FConnected) return;
  FConnected = false;
  try {
    if (FConnection) FConnection->Close();
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  try {
    FClientProxy.reset();
    FConnection.reset();
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
}
