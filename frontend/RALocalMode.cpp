/*
 * Local mode checks that no process named by kQWSProcessName runs from this program's folder,
 * saves the profile, and only after a successful save builds the settings display as a list of
 * lines. Those lines go one at a time to the caller's writer. The display is a fixed set of
 * profile fields, followed by one block per path kind that has entries, in the order of
 * kKindLabels.
 */
#include "frontend/RALocalMode.h"

#include "common/PathNames.h"
#include "common/Text.h"
#include "credentials/RACredentials.h"
#include "local/RALocalUtils.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "profile/RAClientProfile.h"

using text::Format;

namespace {

// Headings are padded to eleven characters and mask labels to eight, so each colon lines up with
// the profile fields and with "     Dir" and " SubDirs".
struct KindLabels {
  IncludePathKind kind;
  const char* heading;
  const char* maskLabel;
};

// Table order is output order: other paths, include paths, library paths, then frameworks.
constexpr KindLabels kKindLabels[] = {
    {OTHER_PATH, "  OtherPath", "FileMask"},
    {INCLUDE_PATH, "IncludePath", "FileMask"},
    {LIBRARY_PATH, "LibraryPath", "FileMask"},
    {FRAMEWORK, "  Framework", "    Name"},
};

// The plain text of a password never shows: only its digest.
std::string CredentialLine(const TRACredential& credential) {
  if (!credential.IsPassword) return "   Passfile: " + credential.PasswordOrPassFile;
  // An already encrypted password is shown as stored, without encrypting it a second time; a
  // passfile entry shows the file's path instead.
  if (credential.IsEncrypted) return "   Password: " + credential.PasswordOrPassFile;
  return "   Password: " + EncryptPassword(credential.PasswordOrPassFile);
}

void AddPathLines(TRAClientProfile& profile, std::vector<std::string>& lines) {
  for (const KindLabels& labels : kKindLabels) {
    const TRAPathArray entries = profile.GetIncludePaths(labels.kind);
    // A kind with no entries gets no heading. Each entry adds four lines, the last one empty, so
    // two include paths give one heading plus eight lines.
    if (entries.empty()) continue;
    lines.push_back(std::string(labels.heading) + ": ");
    for (const TRAPathItem& entry : entries) {
      lines.push_back("     Dir: " + entry.Path);
      lines.push_back(std::string(labels.maskLabel) + ": " + entry.MaskOrFramework);
      lines.push_back(std::string(" SubDirs: ") + (entry.IncludeSubDir ? "Yes" : "No"));
      lines.emplace_back();
    }
  }
}

}  // namespace

bool IsQWSRunning() {
  std::string dir = platform::ProgramDir();
  if (dir.empty()) return false;
  if (dir.back() != platform::kPathSeparator) dir += platform::kPathSeparator;
  return IsProcessRunning(dir + kQWSProcessName, true);
}

std::vector<std::string> ProfileSettingsLines(TRAClientProfile& profile) {
  const std::string path = profile.GetProfilePath();
  std::vector<std::string> lines = {
      "",
      "    Profile: " + FileNameOf(path),
      "   Location: " + DirectoryKeepingSeparator(path),
      "",
      "   Platform: " + profile.GetPlatform(),
      "       Host: " + profile.GetHost(),
      "       Port: " + std::to_string(profile.GetPort()),
      CredentialLine(profile.GetCredential()),
      "    Sysroot: " + profile.GetSysRoot(true),
  };
  // The blank separator and all path blocks appear only when the profile has at least one path.
  if (profile.HasIncludePaths()) {
    lines.emplace_back();
    AddPathLines(profile, lines);
  }
  return lines;
}

void ShowProfileSettings(TRAClientProfile& profile, const TLineWriter& writeLine) {
  for (const std::string& line : ProfileSettingsLines(profile)) writeLine(line);
}

void RunLocalMode(TRAClientProfile& profile, const TLineWriter& writeLine) {
  // This is checked before any save is tried, so the profile file is not written while that
  // process runs.
  if (IsQWSRunning()) {
    writeLine(Format("Warning: W0013 Cannot save profile while %s process is running: %s, ignored", kQWSProcessName,
                     profile.GetProfilePath().c_str()));
    return;
  }
  if (profile.SaveProfileSettings(std::string()))
    ShowProfileSettings(profile, writeLine);
  else
    writeLine(Format("Warning: W0012 Cannot save profile: %s, ignored", profile.GetProfilePath().c_str()));
}
