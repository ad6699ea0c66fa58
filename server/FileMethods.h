// The work behind tdserver's file methods, independent of the wire: each
// method takes plain arguments, returns its result and leaves an error text
// and code on the object (the server's GetLastError answers with them). One
// object per connection; it keeps the session's platform and SDK path.
//
// Paths are resolved by TScratchRoot: relative paths below the scratch
// directory, absolute paths readable anywhere, writes and removals only
// inside the scratch directory.
//
// Callbacks: a method that reports to the client gets a TClientCallback (an
// empty one when the client gave none); the method table forwards it to the
// client's callback object. Answers are decimal codes (ClientAnswers.h: 1 go
// on, 2 skip, 3 stop or cancel, 4 go on without further reports or
// questions).
//
// The methods are built in one file per concern: FileMethods.cpp (what they
// share), FileMethodsExistence, FileMethodsUpload (with UploadCopy.h, the
// copy loop), FileMethodsDownload, FileMethodsListing, FileMethodsRemoval
// (removal and clean) and FileMethodsLinks.
//
// Time stamps are the protocol's local-time TSDate/TSTime pairs. Unless the
// session's platform is Win32 or Win64, times are reported and stored in
// whole seconds, so that a second mirror of an unchanged tree copies nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/Stream.h"
#include "common/TimeStamp.h"
#include "server/ClientAnswers.h"
#include "server/ServerPaths.h"

namespace platform {
class TRootedDir;
}

namespace srv {

// Error codes the file methods leave.
enum : int32_t {
  kErrFileMissing = 4,
  kErrDirMissing = 5,
  kErrFailed = 9,
  kErrDeleteFile = 17,
  kErrDeleteDir = 18,
};

// Upload modes (Flags) with a meaning on the server.
constexpr int32_t kModeRunnable = 1;
constexpr int32_t kModeArchive = 2;
constexpr int32_t kModeExecutable = 3;
constexpr int32_t kModeScript = 5;

struct TFileStat {
  TTimeStamp Time;
  int64_t Size = -1;
  int32_t Attr = 0;
  bool NeedTranslation = false;
};

class TFileMethods {
 public:
  explicit TFileMethods(const TScratchRoot& root);

  // Session settings: the client's target platform (VerifyPlatform), the
  // remote SDK path (SetSDKPath) and whether ".tbd" stubs below it are
  // marked for translation.
  void SetPlatform(const std::string& platform) { FPlatform = platform; }
  void SetSDKPath(const std::string& sdkPath);
  void SetTranslateStubs(bool on) { FTranslateStubs = on; }

  // --- Existence -------------------------------------------------------------
  bool DirExists(const std::string& dir);
  // A file at path (links followed). path comes back in its normalised form.
  bool FileExists(std::string& path, TFileStat* stat);
  // The file dir\name. For mode 2 (archive) name is a marked name
  // (name.__RA<size>): the marker left by an earlier upload answers, with the
  // size it records.
  bool FileExistsEx(const std::string& dir, const std::string& name, TTimeStamp* time, int64_t* size,
                    int32_t flags);

  // --- Upload ----------------------------------------------------------------
  // Writes stream to dir\name piecewise and sets the time stamp. With a
  // callback: first the target's directory, then the running totals; answer
  // 1 goes on, 4 goes on silently, 3 cancels (no file is left), anything else
  // stops and keeps what was written. An archive (mode 2) leaves the marker
  // name.__RA<size> beside it.
  bool PutFile(const std::string& dir, const std::string& name, TTimeStamp time, int64_t size, TStream& stream,
               int32_t flags, const TClientCallback& callback = {});
  // Copies the server file path to dir\name, reporting as PutFile does.
  bool PutRemoteFile(const std::string& dir, const std::string& name, TTimeStamp time, int64_t size,
                     const std::string& path, const TClientCallback& callback = {});

  // --- Download --------------------------------------------------------------
  // The file opened for piecewise reading; size receives its size. Null on
  // failure. The content is sent as it is, translation or not.
  std::unique_ptr<TStream> GetFile(const std::string& path, int64_t& size, bool needTranslation);

  // --- Listings --------------------------------------------------------------
  // [dir, then per entry name, attributes, TSDate, TSTime, size, "t"/""] or,
  // without time stamps, [dir, then name, attributes]. attr: bit 0x10 lists
  // directories, any other bit files (attr 16 alone: directories only). The
  // first mask of filterList (null: none) selects files. Null on failure.
  nlohmann::json ListFiles(const std::string& dir, int32_t attr, bool includesTimeStamp);
  nlohmann::json ListFilesEx(const std::string& dir, int32_t attr, const nlohmann::json& filterList);

  // --- Removal ---------------------------------------------------------------
  // Reports go to the callback as [false, dir, name, isDirectory]; questions
  // as [true, dir, name, isDirectory].
  bool RemoveFile(const std::string& path, const TClientCallback& callback = {});
  bool RemoveFiles(const std::string& dir, bool includeSubDir, const nlohmann::json& filterList,
                   const TClientCallback& callback = {});
  // Deletes everything below dir that the list in stream does not name (one
  // path a line, relative to dir or starting with dir; compared without
  // regard to case); dir itself goes when it ends up empty.
  bool CleanDir(const std::string& dir, TStream& stream, const TClientCallback& callback = {});

  // --- Links -------------------------------------------------------------------
  // The path a link finally points to (the path itself for a file that is no
  // link), in the client's form.
  bool GetSymLinkTargetPath(const std::string& path, std::string* targetPath);
  // Creates the link linkPath pointing to path.
  bool CreateSymLink(const std::string& path, const std::string& linkPath);

  const std::string& GetLastError() const { return FLastError; }
  int32_t GetLastErrNo() const { return FLastErrNo; }

 private:
  class TReporter;
  bool Fail(int32_t code, const std::string& message);
  bool Resolve(const std::string& remote, TAccess access, TResolvedPath* out);
  TTimeStamp StampOf(int64_t epochMs) const;
  bool EpochOf(TTimeStamp ts, int64_t* epochMs) const;
  bool NeedsTranslation(const TResolvedPath& path) const;
  // ListFilesEx adds the translation mark as a sixth element; ListFiles has five (or two).
  nlohmann::json List(const std::string& dir, int32_t attr, bool withTimeStamps, const nlohmann::json& filterList,
                      bool withTranslationMark);
  // Writes, removals and links go through open directories of the scratch
  // directory, never through a link: the directory holding target (made
  // first when create) and target's name in it; null after Fail.
  std::unique_ptr<platform::TRootedDir> OpenParent(const TResolvedPath& target, bool create, std::string* name);
  // The directory dir itself, opened the same way.
  std::unique_ptr<platform::TRootedDir> OpenInside(const TResolvedPath& dir);
  bool WriteFile(const TResolvedPath& target, TTimeStamp time, int64_t size, TStream& stream, int32_t flags,
                 const TClientCallback& callback);
  // Sets the written file's time stamp and mode, and leaves an archive's marker.
  bool FinishFile(const platform::TRootedDir& dir, const std::string& leaf, TTimeStamp time, int32_t flags,
                  int64_t size);
  bool LeaveMarker(const platform::TRootedDir& parent, const std::string& name, int64_t size, int64_t mtimeMs);
  // The walks go on from the open directory, whatever the client answered meanwhile.
  bool RemoveTree(const platform::TRootedDir& handle, const TResolvedPath& dir, bool includeSubDir,
                  const nlohmann::json& filterList, TReporter& reporter, bool* stopped);
  bool CleanTree(const platform::TRootedDir& handle, const TResolvedPath& dir,
                 const std::function<bool(const std::string&)>& keep, TReporter& reporter, bool* allRemoved);
  bool ResolveLinks(const std::string& local, std::string* target);

  const TScratchRoot& FRoot;
  std::string FPlatform;
  std::string FSDKPath;  // normalised remote form, "" for none
  bool FTranslateStubs = false;
  std::string FLastError;
  int32_t FLastErrNo = 0;
};

}  // namespace srv
