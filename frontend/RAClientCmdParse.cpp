// ParseCmdLineOptions: reading the arguments, the option table, the profile
// name and the default rule.
#include <array>

#include "common/Text.h"
#include "frontend/RAClientCmd.h"
#include "frontend/UsageScreen.h"

namespace {

// The ten lists collected during one scan.
struct RawLists {
  // Indexed directly by the IncludePathKind value, so every kind must be below 4.
  std::array<std::vector<std::string>, 4> kinds;  // by IncludePathKind
  // Values are kept in argument order and handed to the setters only after the scan, so repeating
  // an option adds to one list instead of replacing it.
  std::vector<std::string> clean, removeLocal, removeRemote, put, putRemote, get;
};

using Action = void (*)(TClientConfiguration& c, RawLists& raw, const std::string& value);

// Both forms are compared whole against the option part that Split produced.
struct OptionEntry {
  const char* shortForm;
  const char* longForm;
  bool selectsDummy;  // the profile becomes the dummy profile, whatever the value
  bool clearsDefault; // clears the default mark, whatever the value
  // Receives the value after the option part. It can be empty, as for "-h" with nothing glued to
  // it.
  Action action;
};

// Matched in this order; the first entry with an equal short or long form wins.
const OptionEntry kOptions[] = {
    {"-h", "--host", false, false, [](auto& c, auto&, auto& v) { c.SetHost(v); }},
    {"-p", "--port", false, false, [](auto& c, auto&, auto& v) { c.SetPort(v); }},
    {"-m", "--platform", false, false, [](auto& c, auto&, auto& v) { c.SetPlatform(v); }},
    {"-pw", "--password", false, false, [](auto& c, auto&, auto& v) { c.SetPassword(v, false); }},
    {"-pk", "--passkey", false, false, [](auto& c, auto&, auto& v) { c.SetPassword(v, true); }},
    {"-pf", "--passfile", false, false, [](auto& c, auto&, auto& v) { c.SetPassFile(v); }},
    {"-a", "--add", false, false, [](auto&, auto& r, auto& v) { r.kinds[OTHER_PATH].push_back(v); }},
    {"-ai", "--addinclude", false, false, [](auto&, auto& r, auto& v) { r.kinds[INCLUDE_PATH].push_back(v); }},
    {"-al", "--addlibrary", false, false, [](auto&, auto& r, auto& v) { r.kinds[LIBRARY_PATH].push_back(v); }},
    {"-af", "--addframework", false, false, [](auto&, auto& r, auto& v) { r.kinds[FRAMEWORK].push_back(v); }},
    {"-g", "--get", false, false, [](auto&, auto& r, auto& v) { r.get.push_back(v); }},
    {"-u", "--put", true, false, [](auto&, auto& r, auto& v) { r.put.push_back(v); }},
    {"-U", "--Put", true, false, [](auto&, auto& r, auto& v) { r.putRemote.push_back(v); }},
    {"-r", "--remove", false, false, [](auto&, auto& r, auto& v) { r.removeLocal.push_back(v); }},
    {"-R", "--Remove", false, false, [](auto&, auto& r, auto& v) { r.removeRemote.push_back(v); }},
    {"-C", "--Clean", true, false, [](auto&, auto& r, auto& v) { r.clean.push_back(v); }},
    {"-s", "--sysroot", false, false, [](auto& c, auto&, auto& v) { c.SetSysRoot(v); }},
    {"-t", "--timeout", false, false, [](auto& c, auto&, auto& v) { c.SetTimeOut(v); }},
    {"-e", "--error", false, false, [](auto& c, auto&, auto& v) { c.SetErrorCount(v); }},
    {"-c", "--codesign", false, true, [](auto& c, auto&, auto& v) { c.SetCodeSign(v); }},
    {"-i", "--ipa", false, true, [](auto& c, auto&, auto& v) { c.SetIpa(v); }},
    {"-ii", "--installipa", false, true, [](auto& c, auto&, auto& v) { c.SetInstallIpa(v); }},
    {"-pb", "--productbuild", false, true, [](auto& c, auto&, auto& v) { c.SetPkg(v); }},
    {"-sp", "--sdkpath", false, true, [](auto& c, auto&, auto& v) { c.SetSDKPath(v); }},
    {"-ap", "--aaptpackage", true, true, [](auto& c, auto&, auto& v) { c.SetApk(v); }},
    {"-j", "--jarsign", true, true, [](auto& c, auto&, auto& v) { c.SetJarSign(v); }},
    {"-z", "--zipalign", true, true, [](auto& c, auto&, auto& v) { c.SetZipAlign(v); }},
    {"-sd", "--stripdebug", true, true, [](auto& c, auto&, auto& v) { c.SetStripDebug(v); }},
    {"-un", "--universal", false, true, [](auto& c, auto&, auto& v) { c.SetUniversal(v); }},
    {"-u8", "--utf8encode", false, true, [](auto& c, auto&, auto&) { c.SetUTF8Encode(true); }},
    {"-up", "--uwppackaging", true, true, [](auto& c, auto&, auto& v) { c.SetUWPPackage(v); }},
    {"-us", "--uwpsigning", true, true, [](auto& c, auto&, auto& v) { c.SetUWPSign(v); }},
};

// An argument cut into its option part and its value.
struct SplitArgument {
  // The text before the first '=', or else the first two or three characters of the argument.
  std::string option;
  std::string value;
};

// The third character that may follow a two-character option part directly.
bool TakesThirdChar(const std::string& option, char next) {
  // Only these prefixes have three-character forms. "-aiinc" gives "-ai" with "inc", and
  // "-pwsecret" gives "-pw" with "secret". A value glued straight to -a, -p, -s or -u must not
  // begin with one of these characters or it is read as part of the option; "-a=lib" avoids this.
  if (option == "-a") return next == 'i' || next == 'l' || next == 'f';
  if (option == "-p") return next == 'w' || next == 'f' || next == 'k' || next == 'b';
  if (option == "-s") return next == 'd';
  if (option == "-u") return next == '8' || next == 'n';
  return false;
}

// With '=' the option is everything before the first '=', so "--host=a=b" gives the value "a=b".
// Without it the option is two characters, so "--host" alone becomes "--" and matches nothing;
// long forms work only with '='. An argument shorter than two characters gives an empty option.
SplitArgument Split(const std::string& arg) {
  SplitArgument s;
  size_t eq = arg.find('=');
  if (eq != std::string::npos) {
    s.option = arg.substr(0, eq);
    s.value = arg.substr(eq + 1);
  } else if (arg.size() >= 2) {
    s.option = arg.substr(0, 2);
    s.value = arg.substr(2);
    if (!s.value.empty() && TakesThirdChar(s.option, s.value[0])) {
      s.option += s.value[0];
      s.value.erase(0, 1);
    }
  }
  return s;
}

// A linear search in table order. An empty option, from a one-character argument, matches nothing.
const OptionEntry* FindOption(const std::string& option) {
  if (option.empty()) return nullptr;
  for (const auto& entry : kOptions)
    if (option == entry.shortForm || option == entry.longForm) return &entry;
  return nullptr;
}

enum class Flag { kNone, kLocal, kKeep, kVerbose, kHelp };

// Flags are compared with the whole argument, so "-lx" or "--local=1" is not a flag and ends as an
// invalid option.
Flag FindFlag(const std::string& arg) {
  if (arg == "-l" || arg == "--local") return Flag::kLocal;
  if (arg == "-k" || arg == "--keep") return Flag::kKeep;
  if (arg == "-v" || arg == "--verbose") return Flag::kVerbose;
  if (arg == "-?" || arg == "--help") return Flag::kHelp;
  return Flag::kNone;
}

}  // namespace

// Options take effect as they are read, so for scalar settings the later of two wins, while list
// values are only collected. An unknown argument stops parsing at once with E0001.
ParseOutcome TClientConfiguration::ParseCmdLineOptions(const std::vector<std::string>& Args) {
  RawLists raw;
  std::string profileName;
  // Stays true unless an option marked clearsDefault appears. It decides below whether a run that
  // asks for nothing else gets every include-path kind.
  bool defaultMark = true;

  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    SplitArgument split = Split(arg);
    if (const OptionEntry* entry = FindOption(split.option)) {
      // The dummy name set here is still overwritten by a profile name given as the final
      // argument.
      if (entry->selectsDummy) profileName = kDummyProfileName;
      if (entry->clearsDefault) defaultMark = false;
      entry->action(*this, raw, split.value);
      continue;
    }
    switch (FindFlag(arg)) {
      case Flag::kLocal: SetLocal(true); continue;
      case Flag::kKeep: SetOverwrite(false); continue;
      case Flag::kVerbose: SetVerbose(true); continue;
      case Flag::kHelp:
        // Help stops the scan: arguments after it are ignored, and those before it have already
        // been applied.
        WriteUsageScreen(FWriter);
        return ParseOutcome::kExitSuccess;
      case Flag::kNone: break;
    }
    // Only the last argument can be the profile name, and only when it is empty or does not start
    // with '-'. An empty one is then rejected below, and a bare word placed earlier is an invalid
    // option.
    if (i + 1 == Args.size() && (arg.empty() || arg[0] != '-')) {
      profileName = arg;
      continue;
    }
    FWriter(text::Format(kInvalidOptionError, kInvalidOptionErrNo, arg.c_str()));
    return ParseOutcome::kExitFailure;
  }

  // A name containing '?' counts as missing too.
  if (profileName.empty() || profileName.find('?') != std::string::npos) {
    FWriter(text::Format(kMissingProfileError, kMissingProfileErrNo));
    return ParseOutcome::kExitFailure;
  }
  SetProfileName(profileName);

  // Each kind given at least once has its paths set and is marked in FAddOptions; kinds that were
  // not given are left untouched.
  for (IncludePathKind kind : kAllIncludePathKinds) {
    if (raw.kinds[kind].empty()) continue;
    SetIncludePaths(raw.kinds[kind], kind);
    FAddOptions.Include(kind);
  }
  // Setters run only for lists that received values, so the other lists keep whatever they held
  // before the scan.
  if (!raw.clean.empty()) SetCleanRemoteDirPath(raw.clean);
  if (!raw.removeLocal.empty()) SetRemoveLocalPath(raw.removeLocal);
  if (!raw.removeRemote.empty()) SetRemoveRemotePath(raw.removeRemote);
  if (!raw.put.empty()) SetPutPath(raw.put);
  if (!raw.putRemote.empty()) SetPutRemotePath(raw.putRemote);
  if (!raw.get.empty()) SetGetPath(raw.get);

  bool noEntryLists = raw.removeLocal.empty() && raw.removeRemote.empty() && raw.clean.empty() &&
                      raw.put.empty() && raw.putRemote.empty() && raw.get.empty();
  // Every kind is added only when there was no add option, no entry list and no option that clears
  // the default. The arguments "-hhost prof" add every kind, while "-gx prof" or "-c... prof"
  // leave FAddOptions empty.
  if (FAddOptions.Empty() && noEntryLists && defaultMark) FAddOptions = IncludePathKindSet::All();
  return ParseOutcome::kRun;
}
