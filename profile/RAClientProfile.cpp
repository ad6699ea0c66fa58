/*
 * Implements the profile setters that validate or normalise their input, the platform-list
 * splitter, the path arrays kept per kind, and the building of a client from the profile. Each
 * setter keeps the overwrite rule: it stores only when its field is unset or FAllowOverwrite is
 * true. GetNewClientInstance reads through the getters, so defaults for platform, host, port and
 * sysroot reach the client.
 */
#include "profile/RAClientProfile.h"

#include <algorithm>

#include "local/RALocalUtils.h"
#include "platform/FileSystem.h"
#include "profile/RAProfileLocations.h"

namespace {

// A root whose trailing separator must stay: "/" on POSIX, "C:\" on Windows.
bool IsRootPath(const std::string& path) {
  if (path.size() == 1) return path[0] == platform::kPathSeparator;
  // Three characters with ":" second, as in "C:\"; the third character is not checked.
  return path.size() == 3 && path[1] == ':';
}

// Every byte up to the space counts as a blank, so tabs and newlines separate entries; NUL alone
// stays as entry text.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; }

}  // namespace

const std::vector<std::string>& ProfilePlatformNames() {
  // Built once, on the first call, and shared by all later calls.
  static const std::vector<std::string> names = {"OSX32",       "Linux32",      "Win32",   "Win64",   "iOSDevice32",
                                                 "iOSDevice64", "iOSSimulator", "Android", "Linux64", "WinARM"};
  return names;
}

// Example: "a;;b" gives "a", "", "b"; "Win32; \"Win64\" ;" gives "Win32", "Win64", "" because of
// the trailing ";". A quote left open takes the rest of the value.
std::vector<std::string> SplitPlatformList(const std::string& value) {
  std::vector<std::string> entries;
  size_t i = 0, n = value.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlankOrControl(value[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string entry;
    if (value[i] == '"') {
      ++i;
      while (i < n) {
        if (value[i] == '"') {
          // So "\"a\"\"b\"" yields the single entry a"b.
          if (i + 1 < n && value[i + 1] == '"') {  // a doubled quote is one quote
            entry += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        entry += value[i++];
      }
    } else {
      while (i < n && !IsBlankOrControl(value[i]) && value[i] != ';') entry += value[i++];
    }
    entries.push_back(entry);
    skipBlanks();
    if (i < n && value[i] == ';') {
      // That empty entry then fails SetPlatform's name check.
      if (i + 1 == n) entries.emplace_back();
      ++i;
      skipBlanks();
    }
  }
  return entries;
}

bool TRAClientProfile::SetPlatform(const str& aPlatform) {
  // A kept value blocks the change yet still reports success.
  if (IsPlatformSet() && !FAllowOverwrite) return true;
  std::vector<std::string> entries = SplitPlatformList(aPlatform);
  // An empty or all-blank value is rejected.
  if (entries.empty()) return false;
  const auto& names = ProfilePlatformNames();
  for (const auto& entry : entries)
    if (std::find(names.begin(), names.end(), entry) == names.end()) return false;
  // The raw text is stored, not the split entries: "Win32;Win64" stays as it was given.
  FPlatform = aPlatform;
  return true;
}

bool TRAClientProfile::SetSysRoot(const str& Dir) {
  // An empty directory counts as success and changes nothing.
  if ((IsSysRootSet() && !FAllowOverwrite) || Dir.empty()) return true;
  std::string dir = WithLocalSeparators(Dir);
  // "C:\sdk\" becomes "C:\sdk", while the root "C:\" keeps its separator.
  if (!IsRootPath(dir) && dir.back() == platform::kPathSeparator) dir.pop_back();
  try {
    // Only an exception from the expansion counts as failure; FSysRoot then stays unchanged.
    ExpandMacros(dir);
  } catch (const std::exception&) {
    return false;
  }
  FSysRoot = dir;
  return true;
}

void TRAClientProfile::SetPort(int32_t Value) {
  // FPort is -1 while unset, and GetPort then yields kDefaultPort.
  if (Value <= 0) return;
  if (FPort == -1 || FAllowOverwrite) FPort = Value;
}

TRAClientProfile::str TRAClientProfile::GetSysRoot(bool TryDefaultSysRoot) {
  if (FSysRoot.empty() && TryDefaultSysRoot) return GetDefaultSysRoot();
  return FSysRoot;
}

void TRAClientProfile::SetProfileName(const str& Name) {
  FProfile = Name;
  // The cached path belongs to the old name, so clearing it makes GetProfilePath compute it again.
  FProfilePath.clear();
}

void TRAClientProfile::SetCredential(const TRACredential& Value) {
  // A credential counts as set once its password or pass-file text is non-empty.
  if (FCredential.PasswordOrPassFile.empty() || FAllowOverwrite) FCredential = Value;
}

void TRAClientProfile::SetStoredCredential(const str& Value, bool IsPassword) {
  TRACredential credential;
  credential.PasswordOrPassFile = Value;
  credential.IsPassword = IsPassword;
  credential.IsEncrypted = true;
  SetCredential(credential);
}

TRAPathArray& TRAClientProfile::ArrayOf(IncludePathKind Kind) {
  switch (Kind) {
    case INCLUDE_PATH: return FIncludePathArray;
    case LIBRARY_PATH: return FLibraryPathArray;
    case FRAMEWORK: return FFrameworkPathArray;
    // OTHER_PATH, and any value outside the enum, fall through to FOtherPathArray.
    case OTHER_PATH: break;
  }
  return FOtherPathArray;
}

const TRAPathArray& TRAClientProfile::ArrayOf(IncludePathKind Kind) const {
  // The non-const overload only returns a reference, so casting away const here changes nothing.
  return const_cast<TRAClientProfile*>(this)->ArrayOf(Kind);
}

void TRAClientProfile::SetIncludePaths(const std::vector<str>& Lines, IncludePathKind Kind) {
  // Without this return, an empty list would replace the stored array with an empty one whenever
  // overwriting is allowed.
  if (Lines.empty()) return;
  TRAPathArray paths;
  for (const auto& line : Lines) {
    size_t start = 0;
    for (;;) {
      size_t semi = line.find(';', start);
      std::string spec = line.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      // Lines {"a;b", "c;;"} give the three specs a, b and c; empty pieces are skipped.
      if (!spec.empty()) AddPathSpec(paths, spec, Kind);
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  SetIncludePaths(paths, Kind);
}

void TRAClientProfile::SetIncludePaths(const TRAPathArray& Paths, IncludePathKind Kind) {
  TRAPathArray& field = ArrayOf(Kind);
  // The whole array is replaced, never appended to.
  if (field.empty() || FAllowOverwrite) field = Paths;
}

TRAPathArray TRAClientProfile::GetIncludePaths(IncludePathKind Kind) const { return ArrayOf(Kind); }

bool TRAClientProfile::HasIncludePaths() const {
  return !FOtherPathArray.empty() || !FIncludePathArray.empty() || !FLibraryPathArray.empty() ||
         !FFrameworkPathArray.empty();
}

TRAClient* TRAClientProfile::GetNewClientInstance(IVirtualFileRef VFS) {
  TRAClient* client = TRAClientFactory::GetInstance()->CreateClient(GetProfileName(), std::move(VFS));
  client->SetHostName(GetHost());
  client->SetPort(GetPort());
  // If any of these throws, for example through ExpandMacros on the sysroot, the client is deleted
  // before the exception goes on, so nothing leaks.
  try {
    client->SetSysRoot(ExpandMacros(GetSysRoot(true)));
    client->SetPlatform(GetPlatform());
    client->SetCredential(GetCredential());
  } catch (...) {
    delete client;
    throw;
  }
  return client;
}
