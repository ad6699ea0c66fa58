// GetFile: a regular file opened for piecewise reading, no further than the
// size the client is told.
#include <algorithm>
#include <exception>
#include <string>

#include "common/Text.h"
#include "platform/FileSystem.h"
#include "platform/RootedDir.h"
#include "server/FileMethods.h"

namespace srv {

namespace {

// A file read up to the size it had when opened: the size the client is
// told, found without a read past the end.
class TSizedFileStream : public TStream {
 public:
  explicit TSizedFileStream(std::unique_ptr<platform::TFileStream> file)
      : file_(std::move(file)), left_(file_->SizeAtOpen()) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (left_ <= 0 || count <= 0) return 0;
    int64_t n = file_->Read(buffer, std::min(count, left_));
    if (n > 0) left_ -= n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    if (origin != SeekOrigin::Current || offset != 0) return -1;
    return file_->SizeAtOpen() - left_;
  }
  int64_t GetSize() override { return file_->SizeAtOpen(); }

 private:
  std::unique_ptr<platform::TFileStream> file_;
  int64_t left_;
};

}  // namespace

std::unique_ptr<TStream> TFileMethods::GetFile(const std::string& path, int64_t& size, bool /*needTranslation*/) {
  try {
    TResolvedPath p;
    if (!Resolve(path, TAccess::Read, &p)) return nullptr;
    std::string error;
    auto in = platform::OpenRegularFile(p.Local, &error);  // no directory, device, pipe or socket
    if (!in) {
      platform::FileInfo info;
      const bool special = platform::GetFileInfo(p.Local, &info) && !info.isDir;
      Fail(kErrFileMissing, text::Format(special ? "File does not exist: %s (not a regular file)" : "File does not exist: %s",
                                         path.c_str()));
      return nullptr;
    }
    size = in->SizeAtOpen();
    if (size == 0) return in;  // empty, or a file whose size is unknown (/proc): read to its end
    return std::make_unique<TSizedFileStream>(std::move(in));
  } catch (const std::exception& e) {
    Fail(kErrFailed, e.what());
    return nullptr;
  }
}

}  // namespace srv
