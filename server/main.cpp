// tdserver: the companion server of the remote call protocol.
//   tdserver [--listen ADDR] [--port N] [--password TEXT]
// Prints "listening on ADDR:PORT" once it accepts; SIGINT or SIGTERM end it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/FileSystem.h"
#include "server/MethodTable.h"
#include "server/ServerTransport.h"

namespace {

void RegisterMethods(MethodTable& table) {
  table.Register("TServerMethods.DirExists", {{"Directory", ParamKind::Text, Dir::In}, {"", ParamKind::Boolean, Dir::Result}},
                 [](MethodCall& call) { call.SetBool(1, platform::DirExists(call.Text(0))); });
}

bool IsLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address.rfind("127.", 0) == 0;
}

int Usage() {
  std::fprintf(stderr, "usage: tdserver [--listen ADDR] [--port N] [--password TEXT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  std::string password;
  bool havePassword = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (arg == "--listen") {
      options.address = value;
    } else if (arg == "--port") {
      char* end = nullptr;
      long port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return Usage();
      options.port = static_cast<int>(port);
    } else if (arg == "--password") {
      password = value;
      havePassword = true;
    } else {
      return Usage();
    }
  }
  if (!IsLoopback(options.address) && !havePassword) {
    std::fprintf(stderr, "tdserver: a password (--password) is required to listen on %s\n", options.address.c_str());
    return 2;
  }
  if (havePassword) options.checkPassword = [password](const std::string& sent) { return sent == password; };
  options.log = [](const std::string& line) { std::fprintf(stderr, "tdserver: %s\n", line.c_str()); };

  MethodTable table;
  RegisterMethods(table);
  ServerTransport server(table, options);
  std::string error;
  if (!server.Listen(&error)) {
    std::fprintf(stderr, "tdserver: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening on %s:%d\n", server.Address().c_str(), server.Port());
  std::fflush(stdout);
  server.Run(true);
  return 0;
}
