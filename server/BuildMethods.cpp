/*
 * Runs tdserver's build and signing methods by calling the host's command-line tools on files in
 * the client's scratch area. Each method first checks that every tool it needs is installed, then
 * maps each client path to a local one through the scratch root (Write access for anything
 * created, changed or removed), and only then runs the tools. Any failure goes into the session's
 * last error, and the method returns false. RegisterBuildMethods binds each method to its
 * catalogue entry, reading inputs and writing the result by the catalogue's positions. Each call
 * gets a new TBuildMethods, so only the session carries state from one call to the next.
 */
#include "server/BuildMethods.h"

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "server/ConnectionMethods.h"
#include "server/HostTools.h"

namespace srv {

// The scratch root is built from the session's ScratchDir setting, so every path this object
// resolves is checked against that directory.
TBuildMethods::TBuildMethods(TSessionState& state) : FState(state), FRoot(state.Settings().ScratchDir) {}

// An empty path fails here, before the scratch root sees it. Otherwise the root decides whether
// the path is allowed for the given access, and its error text becomes the session's last error.
bool TBuildMethods::Resolve(const std::string& remote, TAccess access, std::string* local) {
  if (remote.empty()) return Fail(kErrBadArgument, "No path given");
  TResolvedPath resolved;
  std::string error;
  if (!FRoot.Resolve(remote, access, &resolved, &error)) return Fail(kErrBadArgument, error);
  *local = resolved.Local;
  return true;
}

// The output is captured only when the caller passes a string. On failure, the error code and text
// reported by RunRequiredTool become the session's last error.
bool TBuildMethods::Tool(const std::string& tool, const std::vector<std::string>& args, std::string* output) {
  std::string error;
  int32_t code = 0;
  if (!RunRequiredTool(tool, args, std::string(), output, &error, &code)) return Fail(code, error);
  return true;
}

namespace {

// Fails early, before any work, when one of the tools is missing.
bool HaveTools(TSessionState& state, std::initializer_list<const char*> tools) {
  // All tools are checked before any of them runs, so a missing later tool cannot leave an earlier
  // step half done.
  for (const char* tool : tools)
    if (FindHostTool(tool).empty())
      return state.Fail(kErrToolMissing, text::Format("This build host has no %s tool", tool));
  return true;
}

// Removes a staging directory with everything in it; links are removed, not
// followed.
void RemoveStaging(const std::string& dir) {
  // Errors are ignored throughout, so cleanup goes as far as it can and never fails the method
  // that called it.
  std::vector<platform::DirEntry> entries;
  std::string error;
  if (platform::ListDirectory(dir, &entries, &error)) {
    for (const platform::DirEntry& entry : entries) {
      std::string path = dir + "/" + entry.name;
      // A link to a directory is removed as a file, so the recursion never goes into a directory
      // outside the staging area.
      if (entry.info.isDir && !entry.info.isLink) {
        RemoveStaging(path);
      } else {
        platform::RemoveFile(path, &error);
      }
    }
  }
  platform::RemoveDir(dir, &error);
}

}  // namespace

bool TBuildMethods::CodeSignApplication(const std::string& path, const std::string& identity,
                                        const std::string& entitlement) {
  // The application is resolved with Write access because codesign changes it in place. An
  // entitlements file only needs Read.
  std::string app, ent;
  if (!HaveTools(FState, {"codesign"}) || !Resolve(path, TAccess::Write, &app)) return false;
  if (!entitlement.empty() && !Resolve(entitlement, TAccess::Read, &ent)) return false;
  // When no identity is given, codesign is passed "-", which makes an ad hoc signature.
  std::vector<std::string> args = {"--force", "--sign", identity.empty() ? "-" : identity};
  if (!ent.empty()) args.insert(args.end(), {"--entitlements", ent});
  args.push_back(app);
  return Tool("codesign", args);
}

bool TBuildMethods::CreateIPhoneArchiveFile(const std::string& path, const std::string& archivePath,
                                            const std::string& identity, const std::string& profilePath,
                                            int32_t kind) {
  // The kind must lie between 0 and 2; any other value fails before any tool runs or any path is
  // resolved.
  if (kind < 0 || kind > 2) return Fail(kErrBadArgument, text::Format("Invalid build type: %d", kind));
  std::string app, archive, profile;
  if (!HaveTools(FState, {"codesign", "ditto"}) || !Resolve(path, TAccess::Write, &app) ||
      !Resolve(archivePath, TAccess::Write, &archive))
    return false;
  if (!profilePath.empty()) {
    if (!Resolve(profilePath, TAccess::Read, &profile)) return false;
    // The profile is copied into the bundle as embedded.mobileprovision before signing, so the
    // signature covers it.
    if (!Tool("ditto", {profile, app + "/embedded.mobileprovision"})) return false;
  }
  if (!Tool("codesign", {"--force", "--sign", identity.empty() ? "-" : identity, app})) return false;
  std::string staging, error;
  if (!platform::MakeTempDir("tdserver-ipa-", &staging, &error)) return Fail(kErrToolFailed, error);
  // The bundle name is the text after the last '/'. When there is no '/', find_last_of gives npos,
  // npos + 1 wraps to 0, and the whole path is used.
  std::string name = app.substr(app.find_last_of('/') + 1);
  // The second ditto call runs only if the copy succeeded. Because of --keepParent, the zip holds
  // Payload/<name> rather than just the bundle's contents.
  bool ok = Tool("ditto", {app, staging + "/Payload/" + name}) &&
            Tool("ditto", {"-c", "-k", "--sequesterRsrc", "--keepParent", staging + "/Payload", archive});
  // The staging directory is removed whether or not the archive was made.
  RemoveStaging(staging);
  return ok;
}

bool TBuildMethods::CreateProductArchiveFile(const std::string& path, const std::string& installPath,
                                             const std::string& archivePath, const std::string& identity) {
  std::string app, archive;
  if (!HaveTools(FState, {"productbuild"}) || !Resolve(path, TAccess::Read, &app) ||
      !Resolve(archivePath, TAccess::Write, &archive))
    return false;
  // The install location defaults to /Applications. A signing identity is added only when one is
  // given.
  std::vector<std::string> args = {"--component", app, installPath.empty() ? "/Applications" : installPath};
  if (!identity.empty()) args.insert(args.end(), {"--sign", identity});
  args.push_back(archive);
  return Tool("productbuild", args);
}

bool TBuildMethods::InstallIPhoneArchiveFile(const std::string& path, const std::string& deviceId) {
  std::string ipa;
  if (!HaveTools(FState, {"xcrun"}) || !Resolve(path, TAccess::Read, &ipa)) return false;
  // The device is checked after the tool and the path, so a missing xcrun or a bad path is
  // reported first.
  if (deviceId.empty()) return Fail(kErrBadArgument, "No device given");
  return Tool("xcrun", {"devicectl", "device", "install", "app", "--device", deviceId, ipa});
}

bool TBuildMethods::CreateUniversalFile(const std::string& sourcePath1, const std::string& sourcePath2,
                                        const std::string& universalPath, bool keepSource) {
  // Sources that will be deleted need Write access, which keeps deletions inside the scratch
  // directory.
  TAccess sourceAccess = keepSource ? TAccess::Read : TAccess::Write;
  std::string source1, source2, universal;
  if (!HaveTools(FState, {"lipo"}) || !Resolve(sourcePath1, sourceAccess, &source1) ||
      !Resolve(sourcePath2, sourceAccess, &source2) || !Resolve(universalPath, TAccess::Write, &universal))
    return false;
  // The check compares resolved local paths, so two client spellings of the same file are still
  // caught. Without it, lipo would overwrite a source that is then deleted.
  if (source1 == universal || source2 == universal)
    return Fail(kErrBadArgument, "The universal file cannot replace one of its sources");
  if (!Tool("lipo", {"-create", source1, source2, "-output", universal})) return false;
  if (keepSource) return true;
  std::string error;
  // Deletion stops at the first failure, so the second source can remain after the first is gone.
  for (const std::string& source : {source1, source2})
    if (!platform::RemoveFile(source, &error)) return Fail(kErrToolFailed, error);
  return true;
}

bool TBuildMethods::GetDeveloperID(const std::string& profilePathOrCertificate, bool isCertificate,
                                   std::string* developerID) {
  // The output is cleared first, so on any failure the caller gets an empty identifier.
  developerID->clear();
  if (isCertificate) {
    // "Developer ID Application: Name (TEAMID)"
    const std::string& name = profilePathOrCertificate;
    // For example, "X (AB12)" gives close 7 and open 2, so the result is "AB12". The ')' must be
    // the last character, and "()" fails because close - open is then 1.
    size_t close = name.rfind(')');
    size_t open = close == std::string::npos ? close : name.rfind('(', close);
    if (open == std::string::npos || close != name.size() - 1 || close - open < 2)
      return Fail(kErrBadArgument, "No team identifier in the certificate name: " + name);
    *developerID = name.substr(open + 1, close - open - 1);
    return true;
  }
  std::string profile, output;
  if (!HaveTools(FState, {"security"}) || !Resolve(profilePathOrCertificate, TAccess::Read, &profile)) return false;
  if (!Tool("security", {"cms", "-D", "-i", profile}, &output)) return false;
  // The profile is decoded to property-list text. The identifier is the first <string> after the
  // TeamIdentifier key. The offset 8 is the length of "<string>", and the value is trimmed of
  // surrounding whitespace.
  size_t key = output.find("<key>TeamIdentifier</key>");
  size_t open = key == std::string::npos ? key : output.find("<string>", key);
  size_t close = open == std::string::npos ? open : output.find("</string>", open);
  if (close == std::string::npos) return Fail(kErrToolFailed, "No team identifier in the profile: " + profile);
  *developerID = text::Trim(output.substr(open + 8, close - open - 8));
  return true;
}

bool TBuildMethods::CreateDebugSymbolBundle(const std::string& path, const std::string& debugSymbolPath) {
  std::string binary, bundle;
  if (!HaveTools(FState, {"dsymutil"}) || !Resolve(path, TAccess::Read, &binary) ||
      !Resolve(debugSymbolPath, TAccess::Write, &bundle))
    return false;
  return Tool("dsymutil", {binary, "-o", bundle});
}

// The positions given to SetBool, SetText and the readers follow the catalogue's parameter order,
// with the result last. For example, CodeSignApplication has three inputs, so its result is at
// position 3.
void RegisterBuildMethods(MethodTable& table) {
  RegisterCatalogueMethod(table, "CodeSignApplication", [](MethodCall& call) {
    TBuildMethods methods(SessionOf(call));
    call.SetBool(3, methods.CodeSignApplication(call.Text(0), call.Text(1), call.Text(2)));
  });
  RegisterCatalogueMethod(table, "CreateIPhoneArchiveFile", [](MethodCall& call) {
    TBuildMethods methods(SessionOf(call));
    call.SetBool(5, methods.CreateIPhoneArchiveFile(call.Text(0), call.Text(1), call.Text(2), call.Text(3),
                                                    call.Int32(4)));
  });
  RegisterCatalogueMethod(table, "CreateProductArchiveFile", [](MethodCall& call) {
    TBuildMethods methods(SessionOf(call));
    call.SetBool(4, methods.CreateProductArchiveFile(call.Text(0), call.Text(1), call.Text(2), call.Text(3)));
  });
  RegisterCatalogueMethod(table, "InstallIPhoneArchiveFile", [](MethodCall& call) {
    TBuildMethods methods(SessionOf(call));
    call.SetBool(2, methods.InstallIPhoneArchiveFile(call.Text(0), call.Text(1)));
  });
  RegisterCatalogueMethod(table, "CreateUniversalFile", [](MethodCall& call) {
    TBuildMethods methods(SessionOf(call));
    call.SetBool(4, methods.CreateUniversalFile(call.Text(0), call.Text(1), call.Text(2), call.Bool(3)));
  });
  RegisterCatalogueMethod(table, "GetDeveloperID", [](MethodCall& call) {
    TBuildMethods methods(SessionOf(call));
    std::string id;
    bool ok = methods.GetDeveloperID(call.Text(0), call.Bool(1), &id);
    // The identifier is written even when the lookup fails, in which case it is empty.
    call.SetText(2, id);
    call.SetBool(3, ok);
  });
  RegisterCatalogueMethod(table, "CreateDebugSymbolBundle", [](MethodCall& call) {
    TBuildMethods methods(SessionOf(call));
    call.SetBool(2, methods.CreateDebugSymbolBundle(call.Text(0), call.Text(1)));
  });
}

}  // namespace srv
