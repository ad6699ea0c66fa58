// What every file method shares: the session's settings, failures, path
// resolution, the open directories writes go through, and time stamps.
#include "server/FileMethods.h"

#include "common/Text.h"
#include "common/TimeStamp.h"
#include "platform/Clock.h"
#include "platform/RootedDir.h"

namespace srv {

TFileMethods::TFileMethods(const TScratchRoot& root) : FRoot(root) {}

void TFileMethods::SetSDKPath(const std::string& sdkPath) {
  FSDKPath = text::ReplaceAll(sdkPath, "/", "\\");
  while (!FSDKPath.empty() && FSDKPath.back() == '\\') FSDKPath.pop_back();
}

bool TFileMethods::Fail(int32_t code, const std::string& message) {
  FLastError = message;
  FLastErrNo = code;
  return false;
}

bool TFileMethods::Resolve(const std::string& remote, TAccess access, TResolvedPath* out) {
  std::string error;
  if (!FRoot.Resolve(remote, access, out, &error)) return Fail(kErrFailed, error);
  return true;
}

std::unique_ptr<platform::TRootedDir> TFileMethods::OpenParent(const TResolvedPath& target, bool create,
                                                               std::string* name) {
  std::string error;
  const std::string below = FRoot.Below(target.Local);
  if (below.empty()) {
    Fail(kErrFailed, "Access denied: the scratch directory stays");
    return nullptr;
  }
  size_t slash = below.rfind('/');
  *name = slash == std::string::npos ? below : below.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? std::string() : below.substr(0, slash);
  auto root = platform::TRootedDir::Open(FRoot.Root(), &error);
  std::unique_ptr<platform::TRootedDir> dir;
  if (root) dir = create ? root->MakeDirs(parent, &error) : root->OpenDir(parent, &error);
  if (!dir) Fail(kErrFailed, text::Format("Access denied: %s: %s", target.Remote.c_str(), error.c_str()));
  return dir;
}

std::unique_ptr<platform::TRootedDir> TFileMethods::OpenInside(const TResolvedPath& dir) {
  std::string error;
  auto root = platform::TRootedDir::Open(FRoot.Root(), &error);
  std::unique_ptr<platform::TRootedDir> handle;
  if (root) handle = root->OpenDir(FRoot.Below(dir.Local), &error);
  if (!handle) Fail(kErrFailed, text::Format("Access denied: %s: %s", dir.Remote.c_str(), error.c_str()));
  return handle;
}

TTimeStamp TFileMethods::StampOf(int64_t epochMs) const {
  platform::LocalTime lt = platform::ToLocalTime(epochMs);
  TTimeStamp ts = TimeStampFromCivil({lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second, lt.millisecond});
  return TimeForPlatform(ts, FPlatform);
}

bool TFileMethods::EpochOf(TTimeStamp ts, int64_t* epochMs) const {
  if (!IsValidTimeStamp(ts)) return false;
  ts = TimeForPlatform(ts, FPlatform);
  TCivilTime c = CivilFromTimeStamp(ts);
  platform::LocalTime lt;
  lt.year = c.Year, lt.month = c.Month, lt.day = c.Day;
  lt.hour = c.Hour, lt.minute = c.Minute, lt.second = c.Second, lt.millisecond = c.Millisecond;
  *epochMs = platform::FromLocalTime(lt);
  return true;
}

bool TFileMethods::NeedsTranslation(const TResolvedPath& path) const {
  return FTranslateStubs && !FSDKPath.empty() && text::EndsWith(path.Remote, ".tbd") &&
         text::StartsWith(path.Remote, FSDKPath + "\\");
}

}  // namespace srv
