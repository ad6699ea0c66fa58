/*
 * Turns tdserver's argument list into a TServerCommandLine in two stages. ParseServerCommandLine
 * only reads the strings and checks their form and ranges. ResolveServerCommandLine must run after
 * it: it reads the pass file, applies the loopback password rules, finds or makes the default
 * password file and creates the scratch root, since those steps depend on the parsed values. The
 * small helpers below do the number, version, list and filter parsing for both stages.
 */
#include "server/ServerOptions.h"

#include <cstdlib>
#include <memory>
#include <random>

#include "common/Text.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/HostInfo.h"
#include "platform/Paths.h"
#include "platform/RootedDir.h"

namespace srv {

namespace {

// Empty text is refused here, because strtol would otherwise report 0. Trailing characters are
// refused as well, so "80x" fails, and so does a value outside [min, max]. An overflowing value is
// clamped by strtol to LONG_MAX or LONG_MIN and then fails the range check.
bool ParseInt(const std::string& text, long min, long max, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 10 only, so "0x10" stops at the 'x' and is refused.
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

bool ParseVersion(const std::string& text, int32_t* major, int32_t* minor) {
  // Only the first dot splits, so "1.2.3" gives a minor part "2.3" that ParseInt refuses because
  // of its trailing text.
  size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  long a = 0, b = 0;
  if (!ParseInt(text.substr(0, dot), 0, 1000000, &a) || !ParseInt(text.substr(dot + 1), 0, 1000000, &b)) return false;
  *major = static_cast<int32_t>(a);
  *minor = static_cast<int32_t>(b);
  return true;
}

std::vector<std::string> SplitPlatforms(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  // Using <= lets a final empty piece be looked at, so "a," and "" both end cleanly. Blank or
  // whitespace-only names are dropped, so "Linux64, ,Win32" gives two names.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string name = text::Trim(text.substr(start, comma - start));
    if (!name.empty()) names.push_back(name);
    start = comma + 1;
  }
  return names;
}

// The first line of a file, without its line break; false when unreadable.
bool ReadFirstLine(const std::string& path, std::string* line, std::string* error) {
  auto file = platform::TFileStream::Open(path, platform::OpenMode::Read, error);
  if (!file) return false;
  std::string text;
  char buffer[4096];
  // Reads in 4 KiB chunks until a line break appears, the file ends, or more than 64 KiB has been
  // read, so a huge file without line breaks is not read whole.
  for (;;) {
    int64_t n = file->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.find('\n') != std::string::npos || text.size() > 65536) break;
  }
  // Cuts at the first '\r' or '\n', so both CRLF and LF endings give the bare password. An empty
  // file succeeds here with an empty line.
  size_t end = text.find_first_of("\r\n");
  *line = text.substr(0, end);
  return true;
}

constexpr int kGeneratedPasswordLength = 24;

std::string RandomPassword() {
  static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device random;
  // sizeof counts the array's terminating NUL, so sizeof - 2 is the index of the last letter and
  // the NUL is never picked.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string password;
  for (int i = 0; i < kGeneratedPasswordLength; ++i) password += kAlphabet[pick(random)];
  return password;
}

// home/.tdserver/password: read, or made owner-only with a new password.
bool DefaultPassword(const std::string& home, TServerCommandLine* options, std::string* error) {
  options->DefaultPassFile = home + "/.tdserver/password";
  // An existing file is only read, never rewritten. A blank first line is an error, so the
  // generated-password path never yields an empty password.
  if (platform::FileExists(options->DefaultPassFile)) {
    if (!ReadFirstLine(options->DefaultPassFile, &options->Password, error)) return false;
    if (options->Password.empty()) *error = "the pass file " + options->DefaultPassFile + " is empty";
    return !options->Password.empty();
  }
  // The directory and file are made through TRootedDir handles relative to home, not through the
  // joined path string. Mode 0600 leaves the file readable and writable by its owner only.
  auto homeDir = platform::TRootedDir::Open(home, error);
  auto dir = homeDir ? homeDir->MakeDirs(".tdserver", error) : nullptr;
  auto file = dir ? dir->CreateFile("password", 0600, error) : nullptr;  // never through a link
  if (!file) return false;
  std::string password = RandomPassword();
  std::string line = password + "\n";
  // Both a short write and a failed flush count as failure. The caller then sees no password, even
  // though the file may already exist.
  if (file->Write(line.data(), static_cast<int64_t>(line.size())) != static_cast<int64_t>(line.size()) ||
      !file->Flush()) {
    *error = "cannot write " + options->DefaultPassFile + ": " + file->LastError();
    return false;
  }
  // Password and PasswordGenerated are set only after the file is fully written.
  options->Password = password;
  options->PasswordGenerated = true;
  return true;
}

// Splits text at sep; empty pieces stay.
std::vector<std::string> SplitAt(const std::string& text, char sep) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // Always returns at least one piece: "" gives {""}, and "a,,b" gives {"a", "", "b"}.
  for (;;) {
    const size_t end = text.find(sep, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

bool ParseFilterItem(const std::string& item, FilterSpec* spec, std::string* error) {
  // parts[0] always exists because SplitAt never returns an empty list. Example: "pc1:Key=abc"
  // gives name "pc1" and parameter ("Key", "abc").
  std::vector<std::string> parts = SplitAt(item, ':');
  const std::string name = text::Trim(parts[0]);
  // SameText compares without regard to letter case, so "ZLIB" is accepted too. Only the name is
  // trimmed, not the parameters.
  if (text::SameText(name, "zlib") || text::SameText(name, filter_id::kZLib)) {
    spec->id = filter_id::kZLib;
  } else if (text::SameText(name, "pc1")) {
    spec->id = filter_id::kPC1;
  } else {
    *error = "unknown filter: \"" + name + "\" (zlib or pc1)";
    return false;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    const size_t eq = parts[i].find('=');
    // A parameter with no '=' or with nothing before it is refused. An empty value, as in "Key=",
    // passes here and is left to BuildFilterStack to judge.
    if (eq == std::string::npos || eq == 0) {
      *error = "filter parameter NAME=VALUE expected: \"" + parts[i] + "\"";
      return false;
    }
    spec->params.emplace_back(parts[i].substr(0, eq), parts[i].substr(eq + 1));
  }
  return true;
}

}  // namespace

bool ParseFilterOption(const std::string& text, FilterList* filters, std::string* error) {
  // The list is cleared first, so a later --filters replaces an earlier one instead of adding to
  // it.
  filters->clear();
  for (const std::string& item : SplitAt(text, ',')) {
    // Blank items are skipped, so "zlib," and ",zlib" both give one filter.
    if (text::Trim(item).empty()) continue;
    FilterSpec spec;
    if (!ParseFilterItem(item, &spec, error)) return false;
    filters->push_back(std::move(spec));
  }
  // A throwaway stack is built only so that BuildFilterStack can refuse parameters the filters
  // themselves reject, at parse time rather than when a client connects.
  FilterStack check;
  return BuildFilterStack(*filters, &check, error);
}

bool ParseServerCommandLine(const std::vector<std::string>& args, TServerCommandLine* out, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    // Only long options split at '=': "--port=80" gives name "--port" and value "80", while "-h=x"
    // stays whole and falls through to the unknown-option error.
    if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    // Flags refuse an inline value, so "--help=yes" is an error rather than being ignored.
    auto flag = [&]() {
      if (inlineValue) *error = "option " + name + " takes no value";
      return !inlineValue;
    };
    // A separate value is the next argument whatever it looks like, so "--root --port" takes
    // "--port" as the root. ++i makes the loop skip the consumed value.
    auto takeValue = [&]() {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) {
        *error = "option " + name + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    if (name == "--help" || name == "-h") {
      if (!flag()) return false;
      out->Help = true;
    } else if (name == "--test-close-on-setname") {
      if (!flag()) return false;
      out->CloseOnSetName = true;
    } else if (name == "--port") {
      long port = 0;
      if (!takeValue()) return false;
      if (!ParseInt(value, 0, 65535, &port)) {
        *error = "invalid port: " + value;
        return false;
      }
      out->Port = static_cast<int>(port);
    } else if (name == "--listen") {
      if (!takeValue()) return false;
      if (value.empty()) {
        *error = "empty listen address";
        return false;
      }
      out->Listen = value;
    } else if (name == "--root") {
      if (!takeValue()) return false;
      if (value.empty()) {
        *error = "empty root directory";
        return false;
      }
      out->Root = value;
    } else if (name == "--platform") {
      if (!takeValue()) return false;
      out->Platforms = SplitPlatforms(value);
      if (out->Platforms.empty()) {
        *error = "no platform named: " + value;
        return false;
      }
    } else if (name == "--password") {
      // --password and --passfile replace each other: the later one wins and clears the other's
      // field.
      if (!takeValue()) return false;
      out->Password = value;
      out->PassFile.clear();
      out->HavePassword = true;
    } else if (name == "--passfile") {
      if (!takeValue()) return false;
      out->PassFile = value;
      out->Password.clear();
      out->HavePassword = true;
    } else if (name == "--max-connections" || name == "--connect-timeout" || name == "--idle-timeout") {
      long number = 0;
      if (!takeValue()) return false;
      // --idle-timeout alone allows 0, which means never. The other two options need at least 1.
      const long min = name == "--idle-timeout" ? 0 : 1;
      if (!ParseInt(value, min, 1000000, &number)) {
        *error = "invalid value for " + name + ": " + value;
        return false;
      }
      // The chained conditionals choose one of three fields by option name. This is only reached
      // for those three names, so the final branch is the idle timeout.
      int& field = name == "--max-connections" ? out->MaxConnections
                   : name == "--connect-timeout" ? out->ConnectTimeoutSec
                                                 : out->IdleTimeoutSec;
      field = static_cast<int>(number);
    } else if (name == "--filters") {
      if (!takeValue()) return false;
      if (!ParseFilterOption(value, &out->Filters, error)) return false;
    } else if (name == "--report-version") {
      if (!takeValue()) return false;
      if (!ParseVersion(value, &out->MajorVersion, &out->MinorVersion)) {
        *error = "invalid version (MAJOR.MINOR expected): " + value;
        return false;
      }
    } else {
      *error = "unknown option: " + args[i];
      return false;
    }
  }
  return true;
}

bool IsLoopbackAddress(const std::string& address) {
  // A purely textual check: the address is not resolved, so names other than "localhost" that
  // point to loopback count as remote here.
  return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

bool ResolveServerCommandLine(TServerCommandLine* options, std::string* error) {
  if (options->Platforms.empty()) options->Platforms.push_back(platform::HostPlatformName());
  // The pass file is read before the password checks, so an empty first line is caught by the
  // empty-password refusal when listening beyond loopback.
  if (!options->PassFile.empty()) {
    std::string readError;
    if (!ReadFirstLine(options->PassFile, &options->Password, &readError)) {
      *error = "cannot read the pass file " + options->PassFile + (readError.empty() ? "" : ": " + readError);
      return false;
    }
  }
  // Past these two checks, a remote address always has a non-empty password. The generated
  // password below is therefore only reached for loopback addresses.
  if (!IsLoopbackAddress(options->Listen) && !options->HavePassword) {
    *error = "a password (--passfile or --password) is required to listen on " + options->Listen;
    return false;
  }
  if (!IsLoopbackAddress(options->Listen) && options->Password.empty()) {
    *error = "an empty password is refused beyond loopback (listening on " + options->Listen + ")";
    return false;
  }
  // HOME is needed only for the generated password and for the default root. A run with both
  // --passfile and --root works without it.
  const std::string home = platform::GetEnv("HOME");
  if (!options->HavePassword) {
    std::string passError;
    if (home.empty()) {
      *error = "no home folder for the generated password: give --passfile";
      return false;
    }
    if (!DefaultPassword(home, options, &passError)) {
      *error = "cannot keep a password in " + options->DefaultPassFile + ": " + passError;
      return false;
    }
    options->HavePassword = true;
  }
  if (options->Root.empty()) {
    if (home.empty()) {
      *error = "no home folder: name the scratch directory with --root";
      return false;
    }
    options->Root = home + "/.tdserver/scratch";
  }
  // Trailing slashes are stripped after making the path absolute, so "/srv/x//" becomes "/srv/x",
  // while "/" stays "/" because of the size > 1 test.
  options->Root = platform::AbsolutePath(options->Root);
  while (options->Root.size() > 1 && options->Root.back() == '/') options->Root.pop_back();
  std::string dirError;
  // Only a missing directory is created; an existing one is used as it is.
  if (!platform::DirExists(options->Root) && !platform::CreateDirs(options->Root, &dirError)) {
    *error = "cannot create the scratch directory " + options->Root + (dirError.empty() ? "" : ": " + dirError);
    return false;
  }
  return true;
}

std::string ServerUsage() {
  // The defaults quoted in this text are written out by hand and are not read from
  // kDefaultServerPort or TServerCommandLine, so changing either leaves this text out of step.
  return "usage: tdserver [options]\n"
         "The companion server of tdclient: serves file transfers, the connection checks\n"
         "and environment queries of one build host over TCP.\n"
         "\n"
         "  --port N                 TCP port (default 64211; 0 picks a free one)\n"
         "  --listen ADDR            address to listen on (default 127.0.0.1)\n"
         "  --root DIR               scratch directory: uploads, removals and cleaning stay\n"
         "                           inside it (default $HOME/.tdserver/scratch)\n"
         "  --platform NAME[,NAME]   platforms served (default this host's own, e.g. Linux64)\n"
         "  --passfile FILE          the password clients must give, read from the first\n"
         "                           line of FILE (an empty file: no password, loopback only)\n"
         "  --password TEXT          the same on the command line, where every local user\n"
         "                           can read it in the process list: prefer --passfile\n"
         "                           With neither (loopback only), a random password is made\n"
         "                           on first start and kept in $HOME/.tdserver/password,\n"
         "                           readable by its owner only; clients give it with -pw\n"
         "  --max-connections N      sessions at once (default 64); more are closed at once\n"
         "  --connect-timeout SEC    a new connection must log in within SEC (default 10)\n"
         "  --idle-timeout SEC       an idle session ends after SEC (default 3600; 0: never)\n"
         "  --filters LIST           transport filters offered to clients, separated by \",\"\n"
         "                           (default none), applied to outgoing data in that order:\n"
         "                             zlib[:CompressMoreThan=N]  zlib-compress payloads\n"
         "                                                        above N bytes (default 1024)\n"
         "                             pc1:Key=TEXT               PC1 cipher, key of 1 to 16\n"
         "                                                        bytes (obfuscation, not security)\n"
         "                           e.g. --filters zlib,pc1:Key=s3cret. A client that\n"
         "                           cannot set them up cannot connect.\n"
         "  --report-version MAJ.MIN version reported to clients (default 101.133)\n"
         "  --test-close-on-setname  (testing) drop each connection at its SetName call\n"
         "  --help                   this text\n"
         "\n"
         "Once it accepts connections it prints \"listening on ADDR:PORT\".\n"
         "SIGINT or SIGTERM end it.\n";
}

}  // namespace srv
