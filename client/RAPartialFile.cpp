/*
 * Writes a download to a uniquely named temporary file beside the target and renames it over the
 * target on Commit. One process-wide TInFlight record, guarded by its mutex, points at the current
 * TPartialFile so AbandonFileInFlight can find it from another thread. Open, Commit, Discard and
 * Announce take that mutex before they change FTemp, FStream or FOnDrop. A download is
 * constructed, opened, written through Stream, then committed, or else discarded, by Discard or by
 * the destructor.
 */
#include "client/RAPartialFile.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "client/RAPaths.h"

namespace ra {
namespace {

// The download in flight, shared with the interrupt handler.
struct TInFlight {
  std::mutex Lock;
  TPartialFile* Current = nullptr;
};

TInFlight& InFlight() {
  // A function-local static, created once on first use from any thread.
  static TInFlight state;
  return state;
}

// Long names are cut (on a character boundary) so the temporary name stays
// within the 255 bytes most file systems allow.
std::string TempName(const std::string& name, const std::string& random) {
  constexpr size_t kMaxName = 255;
  // extra counts the two dots, the random part and the suffix: 2 + 6 + 7 = 15 for RandomPart and
  // ".tdpart", leaving 240 bytes of the name.
  const size_t extra = 2 + random.size() + std::char_traits<char>::length(kPartialSuffix);
  // The loop below steps back over UTF-8 continuation bytes (10xxxxxx), so a multi-byte character
  // is never cut in half.
  size_t keep = std::min(name.size(), kMaxName - extra);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return "." + name.substr(0, keep) + "." + random + kPartialSuffix;
}

std::string RandomPart() {
  static std::mt19937_64 generator{std::random_device{}()};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(6, ' ');
  // sizeof counts the terminating NUL, hence the minus one: each character is one of the 36
  // letters and digits.
  for (char& c : out) c = kChars[generator() % (sizeof kChars - 1)];
  return out;
}

}  // namespace

TPartialFile::TPartialFile(std::string target) : FTarget(std::move(target)) {
  // Registering at construction lets an interrupt find this download even before Open.
  std::lock_guard<std::mutex> lock(InFlight().Lock);
  InFlight().Current = this;
}

TPartialFile::~TPartialFile() {
  if (FLive) Discard();
}

void TPartialFile::Announce(const std::function<void()>& step, std::function<void()> onDrop) {
  std::lock_guard<std::mutex> lock(InFlight().Lock);
  step();
  FOnDrop = std::move(onDrop);
}

bool TPartialFile::Open(std::string* error) {
  const std::string dir = DirPart(FTarget, kLocalStyle);
  const std::string name = FileNamePart(FTarget, kLocalStyle);
  // CreateNew refuses an existing name, so a clash just draws a new random part, for up to 100
  // tries.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = dir + TempName(name, RandomPart());
    auto stream = platform::TFileStream::Open(MakeExtendedPath(temp), platform::OpenMode::CreateNew, error);
    // A failed open with the path present counts as a name clash; any other failure returns with
    // the error Open set.
    if (!stream && platform::PathExists(MakeExtendedPath(temp))) continue;  // taken: another name
    if (!stream) return false;
    // The name and stream are set under the same lock AbandonFileInFlight holds while it reads
    // FTemp.
    std::lock_guard<std::mutex> lock(InFlight().Lock);
    FTemp = temp;
    FStream = std::move(stream);
    return true;
  }
  *error = "Cannot create a temporary file beside " + FTarget;
  return false;
}

bool TPartialFile::Commit(std::string* error) {
  std::lock_guard<std::mutex> lock(InFlight().Lock);
  // The stream is closed before the rename so everything written is in the file.
  FStream.reset();
  // When Open never ran, FTemp is empty and Commit only ends the in-flight state.
  if (!FTemp.empty() && !platform::RenameFile(MakeExtendedPath(FTemp), MakeExtendedPath(FTarget), error)) {
    // DropLocked instead of Discard, since the lock is already held and std::mutex is not
    // recursive.
    DropLocked();
    return false;
  }
  FLive = false;
  FOnDrop = nullptr;
  if (InFlight().Current == this) InFlight().Current = nullptr;
  return true;
}

void TPartialFile::Discard() {
  std::lock_guard<std::mutex> lock(InFlight().Lock);
  DropLocked();
}

void TPartialFile::DropLocked() {
  FStream.reset();
  // FLive stops a second removal or a second onDrop, for example when Discard is followed by the
  // destructor.
  if (FLive) {
    std::string ignored;
    if (!FTemp.empty()) platform::RemoveFile(MakeExtendedPath(FTemp), &ignored);
    if (FOnDrop) FOnDrop();
  }
  FLive = false;
  FOnDrop = nullptr;
  if (InFlight().Current == this) InFlight().Current = nullptr;
}

void AbandonFileInFlight() {
  TInFlight& state = InFlight();
  state.Lock.lock();  // kept: the program is ending, nothing is committed any more
  TPartialFile* file = state.Current;
  // After Commit or Discard, FLive is false and nothing is removed.
  if (!file || !file->FLive) return;
  std::string ignored;
  if (!file->FTemp.empty()) platform::RemoveFile(MakeExtendedPath(file->FTemp), &ignored);
  if (file->FOnDrop) file->FOnDrop();
}

}  // namespace ra
