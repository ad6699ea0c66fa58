/*
 * Normalises local paths to the platform's separator and to absolute form, creates the folders of
 * output files, matches running processes by executable name and optionally by folder, and turns
 * off WOW64 file-system redirection for a scope. The path helpers build on one another:
 * FullLocalDir and JoinLocalPath go through FullLocalPath, which goes through WithLocalSeparators.
 * IsProcessRunning takes a process snapshot and hands it to AnyProcessMatches for the actual test.
 */
#include "local/RALocalUtils.h"

#include "common/PathNames.h"
#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/ProcessList.h"

namespace {

constexpr char kSep = platform::kPathSeparator;

// Local paths split at the platform's separator alone.
constexpr char kLocalSeparators[] = {kSep, '\0'};

}  // namespace

std::string WithLocalSeparators(std::string path) {
  // Where the separator is "\", "a/b\c" becomes "a\b\c".
  for (char& c : path)
    if (c == '/' || c == '\\') c = kSep;
  return path;
}

std::string FullLocalPath(const std::string& path) {
  if (path.empty()) return path;
  return platform::AbsolutePath(WithLocalSeparators(path));
}

std::string FullLocalDir(const std::string& path) {
  std::string full = FullLocalPath(path);
  if (!full.empty() && full.back() != kSep) full += kSep;
  return full;
}

std::string JoinLocalPath(const std::string& dir, const std::string& name) {
  if (name.empty()) return std::string();
  if (dir.empty()) return FullLocalPath(name);
  std::string joined = WithLocalSeparators(dir);
  // A separator is added only when dir lacks one, so "out" and "out\" both give "out\app.apk"
  // before it is made absolute.
  if (joined.back() != kSep) joined += kSep;
  return FullLocalPath(joined + name);
}

std::string PrepareOutputFile(const std::string& path) {
  std::string full = FullLocalPath(path);
  std::string dir = DirectoryDroppingSeparator(full);
  // A failure shows when the file itself is written, with the system's text.
  if (!dir.empty() && !platform::DirExists(dir)) platform::CreateDirs(dir, nullptr);
  return full;
}

std::string LocalDirectoryPart(const std::string& path) { return DirectoryDroppingSeparator(path, kLocalSeparators); }

std::string LocalNamePart(const std::string& path) { return FileNameOf(path, kLocalSeparators); }

std::string MakeExtendedPath(const std::string& path) { return platform::MakeExtendedPath(path); }

bool IsProcessRunning(const std::string& path, bool checkPath) {
  std::vector<platform::ProcessEntry> processes;
  // A failed snapshot counts as no match.
  if (!platform::SnapshotProcesses(&processes, nullptr)) return false;
  return AnyProcessMatches(processes, path, checkPath);
}

bool AnyProcessMatches(const std::vector<platform::ProcessEntry>& processes, const std::string& path, bool checkPath) {
  const std::string name = FileNameOf(path);
  const std::string dir = DirectoryDroppingSeparator(path);
  for (const auto& process : processes) {
    if (process.pid == 0 || !text::SameText(process.exeName, name)) continue;
    // Without checkPath, or when the image path is unknown, a name match is enough.
    if (!checkPath || process.imagePath.empty()) return true;
    if (text::SameText(DirectoryDroppingSeparator(process.imagePath), dir)) return true;
  }
  return false;
}

TFsRedirectionOff::TFsRedirectionOff() {
  // active_ records whether redirection was really turned off, so the destructor reverts it only
  // in that case.
  if (platform::IsWow64Process()) active_ = platform::DisableFsRedirection(&oldState_);
}

TFsRedirectionOff::~TFsRedirectionOff() {
  if (active_) platform::RevertFsRedirection(oldState_);
}
