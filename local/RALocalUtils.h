// Small path and process utilities shared by the local tool runner, the
// client core's long-path handling and the front end's IDE check. Stateless.
#pragma once

#include <string>
#include <vector>

#include "platform/ProcessList.h"

// Every "/" and "\\" becomes the platform's separator.
std::string WithLocalSeparators(std::string path);
// Empty stays empty; otherwise separators become the platform's own and the
// path is made absolute against the current directory.
std::string FullLocalPath(const std::string& path);
// FullLocalPath with a trailing separator; empty stays empty.
std::string FullLocalDir(const std::string& path);
// Dir and Name joined and made absolute; an empty name gives an empty text,
// an empty dir gives FullLocalPath(name).
std::string JoinLocalPath(const std::string& dir, const std::string& name);
// FullLocalPath of a file whose directory is created (with every missing
// parent) when it does not exist.
std::string PrepareOutputFile(const std::string& path);
// The directory of a local path (without its trailing separator) and the
// name after it; a path without a separator is all name.
std::string LocalDirectoryPart(const std::string& path);
std::string LocalNamePart(const std::string& path);
// The extended-length form every local file-system call uses.
std::string MakeExtendedPath(const std::string& path);

// True when some process (other than ID 0) has the file name of path, compared
// without regard to case. With checkPath, its directory must also equal the
// directory of path (case-insensitive), unless its image path is unknown.
bool IsProcessRunning(const std::string& path, bool checkPath);
// The same rule over a given process list.
bool AnyProcessMatches(const std::vector<platform::ProcessEntry>& processes, const std::string& path, bool checkPath);

// Turns off the file-system redirection of a 32-bit program on 64-bit
// Windows for the object's lifetime; does nothing elsewhere.
class TFsRedirectionOff {
 public:
  TFsRedirectionOff();
  ~TFsRedirectionOff();
  TFsRedirectionOff(const TFsRedirectionOff&) = delete;
  TFsRedirectionOff& operator=(const TFsRedirectionOff&) = delete;

 private:
  void* oldState_ = nullptr;
  bool active_ = false;
};
