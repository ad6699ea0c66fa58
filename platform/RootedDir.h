// A directory held open, and everything below it reached from that handle one
// name at a time without following a symbolic link. Renaming or swapping a
// folder for a link while a walk runs cannot lead the walk out of the tree:
// each step starts from a directory already open, and a name that is a link
// is never passed through.
//
// Names given to the methods are single entries of this directory (no "/");
// Relative paths ("a/b/c", "/" separated, no "." or ".." parts) are walked
// component by component.
//
// POSIX only: tdserver is built for Linux and macOS, so there is no Windows
// implementation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {

class TRootedDir {
 public:
  ~TRootedDir();
  TRootedDir(const TRootedDir&) = delete;
  TRootedDir& operator=(const TRootedDir&) = delete;

  // Opens the directory at path (links in path followed: it names the root).
  static std::unique_ptr<TRootedDir> Open(const std::string& path, std::string* error);

  // The directory rel below this one, walked without following any link;
  // "" is a second handle of this one. Null with an error otherwise.
  std::unique_ptr<TRootedDir> OpenDir(const std::string& rel, std::string* error) const;
  // As OpenDir, making the missing directories on the way.
  std::unique_ptr<TRootedDir> MakeDirs(const std::string& rel, std::string* error) const;

  // The entry name itself (a link is not followed). False when it is missing.
  bool Stat(const std::string& name, FileInfo* info) const;
  // True when name is a regular file (not a link, device, pipe or socket).
  bool IsRegularFile(const std::string& name) const;
  // Every entry except "." and "..", with the entry's own information.
  bool List(std::vector<DirEntry>* entries, std::string* error) const;

  // Creates (or truncates) the regular file name for writing; refuses a link
  // in its place. mode: the permission bits of a new file.
  std::unique_ptr<TFileStream> CreateFile(const std::string& name, int mode, std::string* error) const;
  // Opens the regular file name for reading; refuses a link, device, pipe or
  // socket.
  std::unique_ptr<TFileStream> OpenFile(const std::string& name, std::string* error) const;

  bool RemoveFile(const std::string& name, std::string* error) const;  // a file or a link
  bool RemoveDir(const std::string& name, std::string* error) const;   // an empty directory
  bool MakeDir(const std::string& name, std::string* error) const;     // existing is fine
  bool MakeSymLink(const std::string& target, const std::string& name, std::string* error) const;
  bool SetFileTime(const std::string& name, int64_t mtimeMs, std::string* error) const;
  // Adds execute permission wherever read permission is (a regular file only).
  bool SetExecutable(const std::string& name, std::string* error) const;

  // The path the directory had when it was opened (for messages).
  const std::string& Path() const { return path_; }

 private:
  TRootedDir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  std::unique_ptr<TRootedDir> Step(const std::string& name, bool create, std::string* error) const;
  std::unique_ptr<TRootedDir> Walk(const std::string& rel, bool create, std::string* error) const;
  std::string PathOf(const std::string& name) const;

  int fd_;
  std::string path_;
};

// Opens path for reading when it is a regular file (links followed); refuses
// devices, pipes and sockets without reading from them.
std::unique_ptr<TFileStream> OpenRegularFile(const std::string& path, std::string* error);

}  // namespace platform
