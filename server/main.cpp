// tdserver: the companion server of the remote call protocol. See --help.
#include <nettle/memops.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "credentials/RACredentials.h"
#include "server/BuildMethods.h"
#include "server/ConnectionMethods.h"
#include "server/FileMethodsRegistration.h"
#include "server/DeviceMethods.h"
#include "server/LogQueue.h"
#include "server/MethodTable.h"
#include "server/PathListMethods.h"
#include "server/RunMethods.h"
#include "server/ServerOptions.h"
#include "server/ServerTransport.h"
#include "server/SessionState.h"

namespace {

// Each group adds its own methods to the one table shared by all connections.
void RegisterMethods(MethodTable& table) {
  srv::RegisterConnectionMethods(table);
  srv::RegisterFileMethods(table);
  srv::RegisterBuildMethods(table);
  srv::RegisterDeviceMethods(table);
  srv::RegisterRunMethods(table);
  srv::RegisterPathListMethods(table);
}

// What a client sends for this password: the digest of its one-way form.
std::string LoginDigest(const std::string& password) { return EncryptPassword(EncryptPassword(password)); }

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b) {
  // Only the length comparison can end early; memeql_sec from nettle compares the bytes in
  // constant time.
  return a.size() == b.size() && memeql_sec(a.data(), b.data(), a.size());
}

// An explicitly empty password (loopback only) checks nothing.
std::function<bool(const std::string&)> PasswordCheck(const std::string& password) {
  // An empty function leaves options.checkPassword unset, so Connect skips the check.
  if (password.empty()) return {};
  std::string digest = LoginDigest(password);  // the password itself is never kept or logged
  // The digest is captured by value, so the check stays valid after this function returns.
  return [digest](const std::string& sent) { return SameSecret(sent, digest); };
}

}  // namespace

int main(int argc, char** argv) {
  srv::TServerCommandLine line;
  std::string error;
  if (!srv::ParseServerCommandLine(std::vector<std::string>(argv + 1, argv + argc), &line, &error)) {
    std::fprintf(stderr, "tdserver: %s\n%s", error.c_str(), srv::ServerUsage().c_str());
    return 2;
  }
  if (line.Help) {
    std::fputs(srv::ServerUsage().c_str(), stdout);
    return 0;
  }
  if (!srv::ResolveServerCommandLine(&line, &error)) {
    std::fprintf(stderr, "tdserver: %s\n", error.c_str());
    return 2;
  }

  auto settings = std::make_shared<srv::TServerSettings>();
  settings->ScratchDir = line.Root;
  settings->Platforms = line.Platforms;
  settings->MajorVersion = line.MajorVersion;
  settings->MinorVersion = line.MinorVersion;
  settings->DropOnSetName = line.CloseOnSetName;

  ServerOptions options;
  options.address = line.Listen;
  options.port = line.Port;
  options.checkPassword = PasswordCheck(line.Password);
  options.maxConnections = line.MaxConnections;
  // Seconds become milliseconds; an idle timeout of 0 stays 0, meaning no limit.
  options.connectTimeoutMs = line.ConnectTimeoutSec * 1000;
  options.idleTimeoutMs = static_cast<int64_t>(line.IdleTimeoutSec) * 1000;
  options.filters = line.Filters;
  // Session threads only add lines to the queue; its own callback writes each line to stderr.
  LogQueue logQueue([](const std::string& text) { std::fprintf(stderr, "tdserver: %s\n", text.c_str()); });
  options.log = [&logQueue](const std::string& text) { logQueue.Add(text); };

  MethodTable table;
  // The session state hook and the gate go in before the methods; the table must outlive server,
  // which keeps a reference to it.
  srv::InstallSessionState(table, settings);
  srv::InstallAuthenticationGate(table);
  RegisterMethods(table);
  ServerTransport server(table, options);
  if (!server.Listen(&error)) {
    std::fprintf(stderr, "tdserver: %s\n", error.c_str());
    return 1;
  }
  if (!line.DefaultPassFile.empty()) {
    std::fprintf(stderr, "tdserver: %s password in %s (clients give it with -pw)\n",
                 line.PasswordGenerated ? "made a new" : "the", line.DefaultPassFile.c_str());
  }
  // Address and port are read back from the listening socket after Listen.
  std::printf("listening on %s:%d\n", server.Address().c_str(), server.Port());
  std::fflush(stdout);
  // Blocks until SIGINT or SIGTERM, then ends every session before returning.
  server.Run(true);
  return 0;
}
