// tdserver's command line: long options in the usual style ("--port N" or
// "--port=N"). Parsing never touches the system; Resolve fills in the
// defaults that need it (home folder, host platform, pass file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/Filters.h"

namespace srv {

constexpr int kDefaultServerPort = 64211;

struct TServerCommandLine {
  int Port = kDefaultServerPort;       // 0 picks a free port
  std::string Listen = "127.0.0.1";
  std::string Root;                    // scratch directory; empty: a folder under the home
  std::vector<std::string> Platforms;  // empty: the host's own
  std::string Password;
  std::string PassFile;
  bool HavePassword = false;           // --password or --passfile given
  // With neither: the password kept in this file (made on first start).
  std::string DefaultPassFile;
  bool PasswordGenerated = false;      // DefaultPassFile was made by this start
  int MaxConnections = 64;             // sessions at once; more are closed at once
  int ConnectTimeoutSec = 10;          // greeting and connect message within this
  int IdleTimeoutSec = 3600;           // an idle authenticated session ends (0: never)
  int32_t MajorVersion = 101;
  int32_t MinorVersion = 133;
  FilterList Filters;                  // transport filters (--filters)
  bool CloseOnSetName = false;         // test-only
  bool Help = false;
};

// Parses args (without the program name). False with an error text for an
// unknown option, a missing or malformed value.
bool ParseServerCommandLine(const std::vector<std::string>& args, TServerCommandLine* out, std::string* error);

// Completes the command line: the default root and platforms, the password
// read from the pass file (its first line) or, when none was given, from the
// default pass file beside the default root (made with a random password,
// readable by its owner only, on first start), the root made absolute and
// created. False with an error text when that cannot be done or when the
// password is missing or empty for an address beyond loopback.
bool ResolveServerCommandLine(TServerCommandLine* options, std::string* error);

// The --filters value: filters separated by ",", each a name ("zlib" or
// "ZLibCompression", "pc1" or "PC1", any letter case) with optional
// parameters ":Name=Value". False with an error text for an unknown name, a
// malformed item, or parameters the filter refuses.
bool ParseFilterOption(const std::string& text, FilterList* filters, std::string* error);

bool IsLoopbackAddress(const std::string& address);

// The --help text.
std::string ServerUsage();

}  // namespace srv
