// TFileStream on Windows: one file handle, reads and writes of up to 1 GiB
// per call, "Disk full" named as such.
#include <windows.h>

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/windows/FileSystemShared.h"
#include "platform/windows/FileTime.h"

namespace platform {

namespace {
HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

// Open turns the mode into access and disposition: Read opens an existing file read-only, Create
// makes or empties one, ReadWrite opens or makes one and keeps its content, and CreateNew fails if
// the file already exists. Sharing read, write and delete lets other handles open the same file at
// the same time.
std::unique_ptr<TFileStream> TFileStream::Open(const std::string& path, OpenMode mode, std::string* error) {
  DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
  if (mode == OpenMode::Create) access |= GENERIC_WRITE, disposition = CREATE_ALWAYS;
  if (mode == OpenMode::ReadWrite) access |= GENERIC_WRITE, disposition = OPEN_ALWAYS;
  if (mode == OpenMode::CreateNew) access |= GENERIC_WRITE, disposition = CREATE_NEW;
  const char* what = mode == OpenMode::Read ? "Cannot open file" : "Cannot create file";
  HANDLE h = CreateFileW(SysPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Opening a directory fails with "Access is denied": say what it is.
    if (GetLastError() == ERROR_ACCESS_DENIED && DirExists(path)) SetLastError(ERROR_DIRECTORY);
    Fail(error, what, path);
    return nullptr;
  }
  if (mode != OpenMode::Read) {
    // The second argument is 0 for Create and CreateNew, whose file starts empty, and -1 for
    // ReadWrite, where the file may already hold data; read mode passes the size measured below.
    return std::unique_ptr<TFileStream>(new TFileStream(reinterpret_cast<intptr_t>(h), mode == OpenMode::ReadWrite ? -1 : 0));
  }
  // A pipe's content has no end to copy; devices such as NUL read as usual.
  if (GetFileType(h) == FILE_TYPE_PIPE) {
    CloseHandle(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    Fail(error, what, path);
    return nullptr;
  }
  LARGE_INTEGER size{};
  // Only disk files are measured. A character device such as NUL, or a failed size query, leaves
  // the size at 0.
  if (GetFileType(h) == FILE_TYPE_DISK && !GetFileSizeEx(h, &size)) size.QuadPart = 0;
  return std::unique_ptr<TFileStream>(new TFileStream(reinterpret_cast<intptr_t>(h), size.QuadPart));
}

TFileStream::~TFileStream() { CloseHandle(H(handle_)); }

bool TFileStream::SetTime(int64_t mtimeMs, std::string* error) {
  FILETIME ft = EpochMsToFileTime(mtimeMs);
  // Only the last-write time changes; the null creation and access pointers leave those times as
  // they are.
  if (::SetFileTime(H(handle_), nullptr, nullptr, &ft)) return true;
  return Fail(error, "Cannot set the time of", "an open file");
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  // One call reads at most 1 GiB because ReadFile takes a DWORD count, so a request for 3 GiB
  // returns at most 1 GiB. A short count is not an error.
  DWORD want = static_cast<DWORD>(std::min<int64_t>(count, 1 << 30)), got = 0;
  if (ReadFile(H(handle_), buffer, want, &got, nullptr)) return got;
  DWORD code = GetLastError();
  // End of file and a closed pipe return 0 with no error text. Other failures also return 0 but
  // record their text in lastError_.
  if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
  lastError_ = SystemErrorText(static_cast<int>(code));
  return 0;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  // Writes in chunks of at most 1 GiB until all bytes are out, so 3 GiB goes as three calls. A
  // failure or a zero-byte write stops the loop, and the count written so far is returned, so a
  // result below count means the write failed.
  while (done < count) {
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30)), written = 0;
    if (!WriteFile(H(handle_), p + done, chunk, &written, nullptr) || written == 0) {
      DWORD code = GetLastError();
      lastError_ = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? "Disk full"
                                                                             : SystemErrorText(static_cast<int>(code));
      break;
    }
    done += written;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  // Any origin other than Begin or Current is taken as End. On success the new absolute position
  // is returned; on failure the result is -1.
  DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  if (SetFilePointerEx(H(handle_), distance, &position, method)) return position.QuadPart;
  lastError_ = SystemErrorText(static_cast<int>(GetLastError()));
  return -1;
}

int64_t TFileStream::GetSize() {
  LARGE_INTEGER size;
  return GetFileSizeEx(H(handle_), &size) ? size.QuadPart : -1;
}

bool TFileStream::Truncate(int64_t size) {
  // The position stays where it was, as with ftruncate.
  LARGE_INTEGER zero{}, here, end;
  end.QuadPart = size;
  // The current position is saved first and restored at the end whether or not the resize worked.
  // A position past the new end stays where it was.
  if (!SetFilePointerEx(H(handle_), zero, &here, FILE_CURRENT)) return false;
  const bool ok = SetFilePointerEx(H(handle_), end, nullptr, FILE_BEGIN) && SetEndOfFile(H(handle_));
  SetFilePointerEx(H(handle_), here, nullptr, FILE_BEGIN);
  return ok;
}

// Flush reports success and does nothing, because Write passes every byte straight to WriteFile.
bool TFileStream::Flush() { return true; }

}  // namespace platform
