// The configuration's setters: every rejected value prints its warning.
#include "frontend/RAClientCmd.h"

#include "common/Text.h"
#include "platform/FileSystem.h"

using text::Format;

// The writer is stored before the body runs, so every Warn call from here on reaches it; the
// overwrite rule is switched off before any option has been parsed.
TClientConfiguration::TClientConfiguration(TLineWriter Writer) : FWriter(std::move(Writer)) {
  SetAllowOverwrite(false);
}

// The profile's own check decides. Only its refusal adds the W0001 line, and its false result is
// passed on unchanged.
bool TClientConfiguration::SetPlatform(const str& aPlatform) {
  if (TRAClientProfile::SetPlatform(aPlatform)) return true;
  Warn(Format("Warning: W0001 Invalid platform: %s, ignored", aPlatform.c_str()));
  return false;
}

bool TClientConfiguration::SetSysRoot(const str& Dir) {
  if (TRAClientProfile::SetSysRoot(Dir)) return true;
  Warn(Format("Warning: W0003 Invalid sysroot: %s, ignored", Dir.c_str()));
  return false;
}

// A port must be positive. "0", "-5" and text the conversion turns into its -1 fallback all take
// the W0002 branch and keep the previous port; "8080" reaches the profile's integer SetPort.
void TClientConfiguration::SetPort(const str& Port) {
  int32_t port = StrToInt32Def(Port, -1);
  if (port <= 0) {
    Warn(Format("Warning: W0002 Invalid port: %s, ignored", Port.c_str()));
    return;
  }
  TRAClientProfile::SetPort(port);
}

// A password credential replaces whatever credential was set before, and its text is not checked.
// Encrypted is what separates -pk from -pw in the option table.
void TClientConfiguration::SetPassword(const str& Password, bool Encrypted) {
  TRACredential credential;
  credential.PasswordOrPassFile = Password;
  credential.IsPassword = true;
  credential.IsEncrypted = Encrypted;
  SetCredential(credential);
}

// An empty name is refused before the file system is asked. A passfile credential has IsPassword
// false and IsEncrypted true, so its text is read as a file name rather than a password.
void TClientConfiguration::SetPassFile(const str& PassFile) {
  if (PassFile.empty() || !platform::FileExists(PassFile)) {
    Warn(Format("Warning: W0011 File does not exist: %s, ignored", PassFile.c_str()));
    return;
  }
  TRACredential credential;
  credential.PasswordOrPassFile = PassFile;
  credential.IsPassword = false;
  credential.IsEncrypted = true;
  SetCredential(credential);
}

// Only the warning depends on the conversion's result. No range check follows, so zero or a
// negative number is accepted.
void TClientConfiguration::SetTimeOut(const str& Duration) {
  if (!StrToInt32(Duration, &FTimeOut)) Warn(Format("Warning: W0004 Invalid timeout: %s, ignored", Duration.c_str()));
}

// As with SetTimeOut, any integer is taken, including zero or a negative one; only text that does
// not convert gets W0005.
void TClientConfiguration::SetErrorCount(const str& ErrorCount) {
  if (!StrToInt32(ErrorCount, &FErrorCount))
    Warn(Format("Warning: W0005 Invalid error count: %s, ignored", ErrorCount.c_str()));
}

namespace {
// The alignment of -z without a fourth item.
constexpr int32_t kDefaultZipAlignBytes = 4;

// An option item without the single quotes that may enclose it.
std::string WithoutQuotes(const std::string& item) { return Unquote(item, '\''); }
}  // namespace

// Two or three items: path, certificate with its single quotes removed, and an optional
// entitlement. The entitlement is emptied when it is absent, so a value from an earlier call does
// not survive.
void TClientConfiguration::SetCodeSign(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 2 && items.size() != 3) {
    Warn(Format("Warning: W0007 Invalid codesign option: %s, ignored", Option.c_str()));
    return;
  }
  FCodeSignPath = items[0];
  FCodeSignCertificate = WithoutQuotes(items[1]);
  FCodeSignEntitlement = items.size() == 3 ? items[2] : str();
  FCodeSign = true;
}

// Exactly five items are needed. A fifth item that does not convert becomes btAppStore through the
// default, without any warning.
void TClientConfiguration::SetIpa(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 5) {
    Warn(Format("Warning: W0008 Invalid ipa option: %s, ignored", Option.c_str()));
    return;
  }
  FIpaPath = items[0];
  FIpaOutPath = items[1];
  FIpaCertificate = WithoutQuotes(items[2]);
  FIpaProfile = WithoutQuotes(items[3]);
  FIpaKind = StrToInt32Def(items[4], btAppStore);
  FIpa = true;
}

// Exactly two items, path and device id, stored as given with their quotes kept.
void TClientConfiguration::SetInstallIpa(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 2) {
    Warn(Format("Warning: W00024 Invalid installipa option: %s, ignored", Option.c_str()));
    return;
  }
  FInstallIpaPath = items[0];
  FInstallIpaDeviceId = items[1];
  FInstallIpa = true;
}

// The items come in the order path, install path, output path, certificate; only the certificate
// loses its single quotes.
void TClientConfiguration::SetPkg(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 4) {
    Warn(Format("Warning: W0010 Invalid productbuild option: %s, ignored", Option.c_str()));
    return;
  }
  FPkgPath = items[0];
  FPkgInstallPath = items[1];
  FPkgOutPath = items[2];
  FPkgCertificate = WithoutQuotes(items[3]);
  FPkg = true;
}

// All eight first items are unquoted. A ninth item sets debug only when it is exactly "debug", and
// any other ninth value sets it false. With eight items FApkDebug keeps its previous value.
void TClientConfiguration::SetApk(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 8 && items.size() != 9) {
    Warn(Format("Warning: W0019 Invalid aaptpackage option: %s, ignored", Option.c_str()));
    return;
  }
  FApkSDKPath = WithoutQuotes(items[0]);
  FApkPath = WithoutQuotes(items[1]);
  FApkClass = WithoutQuotes(items[2]);
  FApkResource = WithoutQuotes(items[3]);
  FApkAsset = WithoutQuotes(items[4]);
  FApkManifest = WithoutQuotes(items[5]);
  FApkBasePath = WithoutQuotes(items[6]);
  FApkOutPath = WithoutQuotes(items[7]);
  if (items.size() == 9) FApkDebug = items[8] == "debug";
  FApk = true;
}

// The alias, algorithms and both passwords are stored with their quotes kept. FJarSignDecryptPass
// is true only for a ninth item of exactly "1" and is reset to false in every other case,
// including eight items.
void TClientConfiguration::SetJarSign(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 8 && items.size() != 9) {
    Warn(Format("Warning: W0020 Invalid jarsign option: %s, ignored", Option.c_str()));
    return;
  }
  FJarSignSDKPath = WithoutQuotes(items[0]);
  FJarSignPath = WithoutQuotes(items[1]);
  FJarSignAlias = items[2];
  FJarSignKeystore = WithoutQuotes(items[3]);
  FJarSignSigAlg = items[4];
  FJarSignDigestAlg = items[5];
  FJarSignStorePass = items[6];
  FJarSignKeyPass = items[7];
  FJarSignDecryptPass = items.size() == 9 && items[8] == "1";
  FJarSign = true;
}

void TClientConfiguration::SetZipAlign(const str& Option) {
  auto items = SplitOptionValue(Option);
  // The size is chosen before the check. Three items give the default 4, four items give the
  // fourth converted with -1 as fallback, and any other count gives -1. For example, a fourth item
  // "16" gives 16, while "x" gives -1 and the test below warns.
  int32_t size = items.size() == 3 ? kDefaultZipAlignBytes : items.size() == 4 ? StrToInt32Def(items[3], -1) : -1;
  if ((items.size() != 3 && items.size() != 4) || size == -1) {
    Warn(Format("Warning: W0018 Invalid zipalign option: %s, ignored", Option.c_str()));
    return;
  }
  FZipAlignSDKPath = WithoutQuotes(items[0]);
  FZipAlignPath = WithoutQuotes(items[1]);
  FZipAlignOutPath = WithoutQuotes(items[2]);
  FZipAlignSize = size;
  FZipAlign = true;
}

// The output path is optional; with two items it is cleared instead of kept from an earlier call.
void TClientConfiguration::SetStripDebug(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 2 && items.size() != 3) {
    Warn(Format("Warning: W0021 Invalid stripdebug option: %s, ignored", Option.c_str()));
    return;
  }
  FStripDebugSDKPath = WithoutQuotes(items[0]);
  FStripDebugPath = WithoutQuotes(items[1]);
  FStripDebugOutPath = items.size() == 3 ? WithoutQuotes(items[2]) : str();
  FStripDebug = true;
}

// The keep-source mode is reset first, so only a fourth item of exactly "1" turns it on. Any other
// fourth item warns with W0023, yet the option is still accepted and FUniversal is set.
void TClientConfiguration::SetUniversal(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 3 && items.size() != 4) {
    Warn(Format("Warning: W0022 Invalid universal option: %s, ignored", Option.c_str()));
    return;
  }
  FUniversalPath1 = WithoutQuotes(items[0]);
  FUniversalPath2 = WithoutQuotes(items[1]);
  FUniversalOutPath = WithoutQuotes(items[2]);
  FUniversalKeepSource = false;
  if (items.size() == 4) {
    if (items[3] == "1")
      FUniversalKeepSource = true;
    else
      Warn(Format("Warning: W0023 Invalid universal mode: %s, ignored", items[3].c_str()));
  }
  FUniversal = true;
}

// FUWPUnsignedAppx is also written by SetUWPSign, so whichever of -up and -us is read later
// decides its value.
void TClientConfiguration::SetUWPPackage(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 3) {
    Warn(Format("Warning: W0025 Invalid MakeAppx option: %s, ignored", Option.c_str()));
    return;
  }
  FUWPMakeAppxPath = WithoutQuotes(items[0]);
  FUWPUnsignedAppx = WithoutQuotes(items[1]);
  FUWPMapFile = WithoutQuotes(items[2]);
  FUWPPackaging = true;
}

// The password and digest algorithm keep their quotes; the tool path, package and certificate file
// are unquoted.
void TClientConfiguration::SetUWPSign(const str& Option) {
  auto items = SplitOptionValue(Option);
  if (items.size() != 5) {
    Warn(Format("Warning: W0026 Invalid SignTool option: %s, ignored", Option.c_str()));
    return;
  }
  FUWPSignToolPath = WithoutQuotes(items[0]);
  FUWPUnsignedAppx = WithoutQuotes(items[1]);
  FUWPCertificateFile = WithoutQuotes(items[2]);
  FUWPCertPassword = items[3];
  FUWPDigestAlg = items[4];
  FUWPSigning = true;
}

// An empty list drops the set completely, leaving a null pointer rather than an empty set.
// Otherwise each entry is cut at its first comma into directory and list file: "bin,list.txt"
// gives bin -> list.txt, ",x" is skipped silently because its directory is empty, and an entry
// with no comma warns with W0016. The new set replaces the old one even when every entry was
// skipped.
void TClientConfiguration::SetCleanRemoteDirPath(const std::vector<str>& Paths) {
  if (Paths.empty()) {
    FCleanRemoteDirPath.reset();
    return;
  }
  auto set = std::make_unique<TKeyedSet>();
  for (const auto& text : Paths) {
    size_t comma = text.find(',');
    if (comma == std::string::npos) {
      Warn(Format("Warning: W0016 Invalid clean option: %s, ignored", text.c_str()));
      continue;
    }
    std::string dir = text.substr(0, comma);
    if (!dir.empty()) set->emplace(dir, text.substr(comma + 1));
  }
  FCleanRemoteDirPath = std::move(set);
}

// All outputs are reset first, so no value from an earlier call is left behind. Up to three commas
// split source, destination, mode and name, and the name keeps any further commas. "a.so" alone
// gives Src a.so, an empty Dest and kNormal; "a.so,lib" adds Dest lib with no mode.
bool TClientConfiguration::ParsePutOption(const str& Option, str& Src, str& Dest, int32_t& Flags, str& DestName) {
  Src = Option;
  Dest.clear();
  DestName.clear();
  Flags = filemode::kNormal;
  size_t comma = Option.find(',');
  if (comma == std::string::npos) return true;
  Src = Option.substr(0, comma);
  std::string r1 = Option.substr(comma + 1);
  Dest = r1;
  std::string mode;
  size_t comma1 = r1.find(',');
  if (comma1 != std::string::npos) {
    Dest = r1.substr(0, comma1);
    std::string r2 = r1.substr(comma1 + 1);
    mode = r2;
    size_t comma2 = r2.find(',');
    if (comma2 != std::string::npos) {
      mode = r2.substr(0, comma2);
      DestName = r2.substr(comma2 + 1);
    }
  }
  // An empty mode, as in "a,b" or "a,b,,c", keeps kNormal without a warning. A mode that is not
  // one of the five filemode constants, unparsable text included, falls back to kNormal and warns
  // with W0006.
  if (!mode.empty()) {
    Flags = StrToInt32Def(mode, -1);
    if (Flags != filemode::kNormal && Flags != filemode::kRunnable && Flags != filemode::kArchive &&
        Flags != filemode::kExecutable && Flags != filemode::kScript) {
      Flags = filemode::kNormal;
      Warn(
          Format("Warning: W0006 Invalid file mode: %s, ignored. Possible values are \"0\", \"1\", \"2\", \"3\", \"5\"",
                 mode.c_str()));
    }
  }
  return true;
}

// Src is taken before the npos test because substr up to npos returns the whole option when there
// is no comma. The rest is cut only once more, so "x,dir,n,m" gives x, dir and the name "n,m".
bool TClientConfiguration::ParsePutRemoteOption(const str& Option, str& Src, str& Dest, str& DestName) {
  Dest.clear();
  DestName.clear();
  size_t comma = Option.find(',');
  Src = Option.substr(0, comma);
  if (comma == std::string::npos) return true;
  std::string rest = Option.substr(comma + 1);
  size_t comma2 = rest.find(',');
  Dest = rest.substr(0, comma2);
  if (comma2 != std::string::npos) DestName = rest.substr(comma2 + 1);
  return true;
}

// A single cut at the first comma: with no comma Dest is empty, and any later commas stay inside
// Dest.
bool TClientConfiguration::ParseGetOption(const str& Option, str& Src, str& Dest) {
  size_t comma = Option.find(',');
  Src = Option.substr(0, comma);
  Dest = comma == std::string::npos ? str() : Option.substr(comma + 1);
  return true;
}
