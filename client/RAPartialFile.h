// A download in progress: its content goes to a temporary file beside the
// target (".<name>.<random>.tdpart", created exclusively) and is renamed over
// the target only once whole, so the target is either the old copy or the
// whole new one. A file not committed is removed, by its owner or, when the
// program is interrupted, by AbandonFileInFlight from another thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

namespace ra {

// The mark of a temporary download file's name.
inline constexpr const char* kPartialSuffix = ".tdpart";

// One at a time: the program downloads one file after the other.
class TPartialFile {
 public:
  // Becomes the download in flight; nothing is created yet.
  explicit TPartialFile(std::string target);
  ~TPartialFile();  // discards unless committed
  TPartialFile(const TPartialFile&) = delete;
  TPartialFile& operator=(const TPartialFile&) = delete;

  // Runs step under the lock an interrupt takes, so an interrupt sees it
  // whole or not at all; onDrop (step's undo) runs under that lock too when
  // the download is discarded or abandoned.
  void Announce(const std::function<void()>& step, std::function<void()> onDrop);
  // Creates the temporary file, open for writing. False with error.
  bool Open(std::string* error);
  platform::TFileStream& Stream() { return *FStream; }
  const std::string& Path() const { return FTemp; }
  // Closes the temporary file (when opened) and renames it over the target.
  // False with error (the temporary file removed, onDrop run) when that fails.
  bool Commit(std::string* error);
  // Closes and removes the temporary file; runs onDrop.
  void Discard();

 private:
  void DropLocked();
  friend void AbandonFileInFlight();

  std::string FTarget;
  std::string FTemp;  // "" until opened
  std::unique_ptr<platform::TFileStream> FStream;
  std::function<void()> FOnDrop;
  bool FLive = true;
};

// For the interrupt handler, on any thread: removes the temporary file of
// the download in flight and runs its onDrop. It returns only when no
// commit is halfway done, and keeps the lock, so downloads wait for the
// program's end from then on.
void AbandonFileInFlight();

}  // namespace ra
