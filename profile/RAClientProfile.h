// TRAClientProfile: the named description of one remote build host: target
// platform, server address, local cache directory (sysroot), the remote paths
// to cache, the login credential, and SDK/tool locations kept for other users
// of the same .profile file.
//
// Overwrite rule: a setter stores its value only when the field is not set
// (empty text, port -1, empty credential text, empty array) or when
// GetAllowOverwrite() is true. With the rule off, the first value wins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/RAClientBase.h"
#include "client/RAClientTypes.h"

enum IncludePathKind : int { OTHER_PATH = 0, INCLUDE_PATH = 1, LIBRARY_PATH = 2, FRAMEWORK = 3 };
constexpr IncludePathKind kAllIncludePathKinds[] = {OTHER_PATH, INCLUDE_PATH, LIBRARY_PATH, FRAMEWORK};

// A set of IncludePathKind values.
class IncludePathKindSet {
 public:
  IncludePathKindSet() = default;
  static IncludePathKindSet All() { return IncludePathKindSet(0x0F); }
  void Include(IncludePathKind kind) { bits_ |= 1u << kind; }
  bool Contains(IncludePathKind kind) const { return (bits_ >> kind) & 1u; }
  bool Empty() const { return bits_ == 0; }
  bool operator==(const IncludePathKindSet&) const = default;

 private:
  explicit IncludePathKindSet(unsigned bits) : bits_(bits) {}
  unsigned bits_ = 0;
};

// One entry of a path array. Paths are remote paths, with backslashes.
struct TRAPathItem {
  std::string Path;             // directory (for a single file: its directory)
  std::string MaskOrFramework;  // file mask or name; framework name for FRAMEWORK
  bool IncludeSubDir = false;   // all sub-directories; all files of a framework
  std::string DestDir;          // set only from the file
  std::string Flags;            // set only from the file

  void Init() { *this = TRAPathItem(); }
  bool operator==(const TRAPathItem&) const = default;
};
using TRAPathArray = std::vector<TRAPathItem>;

// Appends one entry parsed from a path specification of the given kind.
void AddPathSpec(TRAPathArray& array, const std::string& spec, IncludePathKind kind);

class TRAClientProfile {
 public:
  using str = std::string;

  static constexpr int32_t kDefaultPort = 64211;
  static constexpr const char* kDefaultPlatform = "OSX32";
  static constexpr const char* kDefaultHost = "localhost";

  TRAClientProfile() { FCredential.Init(); }
  virtual ~TRAClientProfile() = default;
  TRAClientProfile(const TRAClientProfile&) = default;
  TRAClientProfile& operator=(const TRAClientProfile&) = default;

  // --- Virtual setters (the file reader calls them through the object) ---
  // False, field unchanged, when a platform name is not one of the known ones.
  virtual bool SetPlatform(const str& aPlatform);
  virtual void SetDisplayName(const str& Name) { Assign(FDisplayName, Name); }
  // Separators become the platform's own, one trailing separator goes (not
  // from a root); macros are kept. False when the macro expansion fails.
  virtual bool SetSysRoot(const str& Dir);
  virtual void SetFrameworkRoot(const str& Dir) { Assign(FFrameworkRoot, Dir); }
  virtual void SetIncludePath(const str& Dir) { Assign(FIncludePath, Dir); }
  virtual void SetLibraryPath(const str& Dir) { Assign(FLibraryPath, Dir); }
  virtual void SetStartupObj(const str& Path) { Assign(FStartupObj, Path); }
  virtual void SetEndCodeObj(const str& Path) { Assign(FEndCodeObj, Path); }
  virtual void SetStartupObjS(const str& Path) { Assign(FStartupObjS, Path); }
  virtual void SetEndCodeObjS(const str& Path) { Assign(FEndCodeObjS, Path); }

  // --- Platform, host, port, sysroot ---
  str GetPlatform() const { return FPlatform.empty() ? str(kDefaultPlatform) : FPlatform; }
  void SetHost(const str& Value) { Assign(FHost, Value); }
  str GetHost() const { return FHost.empty() ? str(kDefaultHost) : FHost; }
  // Ports of 0 or less are ignored.
  void SetPort(int32_t Value);
  int32_t GetPort() const { return FPort == -1 ? kDefaultPort : FPort; }
  // The stored sysroot; the default one when none is set and TryDefaultSysRoot.
  str GetSysRoot(bool TryDefaultSysRoot);

  // --- Plain text values, kept for the file ---
  void SetSDKName(const str& V) { Assign(FSDKName, V); }
  const str& GetSDKName() const { return FSDKName; }
  const str& GetDisplayName() const { return FDisplayName; }
  void SetRemotePath(const str& V) { Assign(FRemotePath, V); }
  const str& GetRemotePath() const { return FRemotePath; }
  const str& GetFrameworkRoot() const { return FFrameworkRoot; }
  const str& GetIncludePath() const { return FIncludePath; }
  const str& GetLibraryPath() const { return FLibraryPath; }
  const str& GetStartupObj() const { return FStartupObj; }
  const str& GetEndCodeObj() const { return FEndCodeObj; }
  const str& GetStartupObjS() const { return FStartupObjS; }
  const str& GetEndCodeObjS() const { return FEndCodeObjS; }
  void SetVersion(const str& V) { Assign(FVersion, V); }
  const str& GetVersion() const { return FVersion; }
  void SetBuildVersion(const str& V) { Assign(FBuildVersion, V); }
  const str& GetBuildVersion() const { return FBuildVersion; }
  void SetXCodeBuildVersion(const str& V) { Assign(FXCodeBuildVersion, V); }
  const str& GetXCodeBuildVersion() const { return FXCodeBuildVersion; }
  void SetNDKArmLinuxAndroidFile(const str& V) { Assign(FNDKArmLinuxAndroidFile, V); }
  const str& GetNDKArmLinuxAndroidFile() const { return FNDKArmLinuxAndroidFile; }
  void SetNDKArmLinuxAndroidStripFile(const str& V) { Assign(FNDKArmLinuxAndroidStripFile, V); }
  const str& GetNDKArmLinuxAndroidStripFile() const { return FNDKArmLinuxAndroidStripFile; }
  void SetNDKApiPath(const str& V) { Assign(FNDKApiPath, V); }
  const str& GetNDKApiPath() const { return FNDKApiPath; }
  void SetNDKBasePath(const str& V) { Assign(FNDKBasePath, V); }
  const str& GetNDKBasePath() const { return FNDKBasePath; }
  void SetNDKGdbServerPath(const str& V) { Assign(FNDKGdbServerPath, V); }
  const str& GetNDKGdbServerPath() const { return FNDKGdbServerPath; }
  void SetSDKZipAlignPath(const str& V) { Assign(FSDKZipAlignPath, V); }
  const str& GetSDKZipAlignPath() const { return FSDKZipAlignPath; }
  void SetSDKAndroidPath(const str& V) { Assign(FSDKAndroidPath, V); }
  const str& GetSDKAndroidPath() const { return FSDKAndroidPath; }
  void SetSDKAdbPath(const str& V) { Assign(FSDKAdbPath, V); }
  const str& GetSDKAdbPath() const { return FSDKAdbPath; }
  void SetSDKAaptPath(const str& V) { Assign(FSDKAaptPath, V); }
  const str& GetSDKAaptPath() const { return FSDKAaptPath; }
  void SetSDKApiLevelPath(const str& V) { Assign(FSDKApiLevelPath, V); }
  const str& GetSDKApiLevelPath() const { return FSDKApiLevelPath; }
  void SetJDKPath(const str& V) { Assign(FJDKPath, V); }
  const str& GetJDKPath() const { return FJDKPath; }
  void SetJDKJarsignerPath(const str& V) { Assign(FJDKJarsignerPath, V); }
  const str& GetJDKJarsignerPath() const { return FJDKJarsignerPath; }
  void SetJDKKeyToolPath(const str& V) { Assign(FJDKKeyToolPath, V); }
  const str& GetJDKKeyToolPath() const { return FJDKKeyToolPath; }
  void SetOrloNDKLibraryPath(const str& V) { Assign(FOrloNDKLibraryPath, V); }
  const str& GetOrloNDKLibraryPath() const { return FOrloNDKLibraryPath; }
  void SetCobaltNDKLibraryPath(const str& V) { Assign(FCobaltNDKLibraryPath, V); }
  const str& GetCobaltNDKLibraryPath() const { return FCobaltNDKLibraryPath; }
  // Always stores: the overwrite rule does not apply.
  void SetGnuSTLVersion(const str& V) { FGnuSTLVersion = V; }
  const str& GetGnuSTLVersion() const { return FGnuSTLVersion; }
  void SetSDKBasePath(const str& V) { Assign(FSDKBasePath, V); }
  const str& GetSDKBasePath() const { return FSDKBasePath; }
  void SetSDKMakeAppxPath(const str& V) { Assign(FSDKMakeAppxPath, V); }
  const str& GetSDKMakeAppxPath() const { return FSDKMakeAppxPath; }
  void SetSDKSignToolPath(const str& V) { Assign(FSDKSignToolPath, V); }
  const str& GetSDKSignToolPath() const { return FSDKSignToolPath; }
  void SetSDKMakeCertPath(const str& V) { Assign(FSDKMakeCertPath, V); }
  const str& GetSDKMakeCertPath() const { return FSDKMakeCertPath; }
  void SetSDKPvk2pfxPath(const str& V) { Assign(FSDKPvk2pfxPath, V); }
  const str& GetSDKPvk2pfxPath() const { return FSDKPvk2pfxPath; }

  // --- Name, overwrite switch, credential ---
  // Always stores and forgets the cached profile path.
  void SetProfileName(const str& Name);
  const str& GetProfileName() const { return FProfile; }
  void SetAllowOverwrite(bool Value) { FAllowOverwrite = Value; }
  bool GetAllowOverwrite() const { return FAllowOverwrite; }
  void SetCredential(const TRACredential& Value);
  TRACredential GetCredential() const { return FCredential; }
  // A credential read from the file: encrypted password or pass file.
  void SetStoredCredential(const str& Value, bool IsPassword);

  // --- Path arrays ---
  // Parses the specifications (each line cut at ";") and stores them as the
  // kind's array under the overwrite rule. An empty list does nothing.
  void SetIncludePaths(const std::vector<str>& Lines, IncludePathKind Kind);
  void SetIncludePaths(const TRAPathArray& Paths, IncludePathKind Kind);
  TRAPathArray GetIncludePaths(IncludePathKind Kind) const;
  bool HasIncludePaths() const;

  // --- Locations (profile/RAProfileLocations.cpp) ---
  // Full path of the .profile file, computed once per name.
  str GetProfilePath();
  // The default sysroot, computed once; may hold $(QWSPROFILESDIR).
  str GetDefaultSysRoot();

  // --- File (profile/RAProfileFile.cpp); an empty name is the profile's own file ---
  bool ReadProfileSettings(const str& FileName);
  bool SaveProfileSettings(const str& FileName);

  // A new client from the factory, filled with host, port, expanded sysroot,
  // platform and credential. The caller frees it.
  TRAClient* GetNewClientInstance(IVirtualFileRef VFS);

 protected:
  // Stores Value under the overwrite rule.
  void Assign(str& field, const str& Value) {
    if (field.empty() || FAllowOverwrite) field = Value;
  }
  bool IsPlatformSet() const { return !FPlatform.empty(); }
  bool IsSysRootSet() const { return !FSysRoot.empty(); }

 private:
  TRAPathArray& ArrayOf(IncludePathKind Kind);
  const TRAPathArray& ArrayOf(IncludePathKind Kind) const;

  str FPlatform;
  str FHost;
  int32_t FPort = -1;
  str FSDKName;
  str FDisplayName;
  str FSysRoot;
  str FRemotePath;
  str FFrameworkRoot;
  str FIncludePath;
  str FLibraryPath;
  str FStartupObj;
  str FEndCodeObj;
  str FStartupObjS;
  str FEndCodeObjS;
  str FVersion;
  str FBuildVersion;
  str FXCodeBuildVersion;
  str FNDKArmLinuxAndroidFile;
  str FNDKArmLinuxAndroidStripFile;
  str FNDKApiPath;
  str FNDKBasePath;
  str FNDKGdbServerPath;
  str FSDKZipAlignPath;
  str FSDKAndroidPath;
  str FSDKAdbPath;
  str FSDKAaptPath;
  str FSDKApiLevelPath;
  str FJDKPath;
  str FJDKJarsignerPath;
  str FJDKKeyToolPath;
  str FOrloNDKLibraryPath;
  str FCobaltNDKLibraryPath;
  str FGnuSTLVersion;
  str FSDKBasePath;
  str FSDKMakeAppxPath;
  str FSDKSignToolPath;
  str FSDKMakeCertPath;
  str FSDKPvk2pfxPath;
  TRAPathArray FOtherPathArray;
  TRAPathArray FIncludePathArray;
  TRAPathArray FLibraryPathArray;
  TRAPathArray FFrameworkPathArray;
  str FProfile;
  str FProfilePath;
  str FDefaultSysRoot;
  bool FAllowOverwrite = true;
  TRACredential FCredential;
};

// The platform names a profile accepts, in checking order.
const std::vector<std::string>& ProfilePlatformNames();
// Splits a value as a ";"-delimited list: ";", blanks and control characters
// separate entries, a double-quoted stretch is one entry, a trailing ";" adds
// an empty entry.
std::vector<std::string> SplitPlatformList(const std::string& value);
