// The file methods on the local disk: upload (PutFile, PutFileEx), cleaning a
// tree except a keep list (CleanDir, CleanDirEx) and the existence check with
// marked names (FileExistsEx). Every file-system call takes the extended form.
#include <set>

#include "common/Text.h"
#include "common/TimeStamp.h"
#include "common/RAException.h"
#include "common/MarkedNames.h"
#include "local/RALocalProxy.h"
#include "local/RALocalUtils.h"
#include "local/ToolOutput.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

// PutFileEx reads and writes in blocks of this size.
constexpr int64_t kCopyBlock = 16384;
// These are the listener answers, as read by AnswerValue. During a copy, any answer other than 1
// or 4 stops it.
constexpr int kStateComplete = 1;
constexpr int kStateIncomplete = 3;
constexpr int kAnswerQuiet = 4;  // go on, but report no more
// The FileExistsEx flag bit that takes the size from the number of a marked name.
constexpr int32_t kFlagMarkedSize = 2;

constexpr char kSep = platform::kPathSeparator;

// Adds a single trailing separator; an empty path becomes just the separator.
std::string WithSeparator(std::string dir) {
  if (dir.empty() || dir.back() != kSep) dir += kSep;
  return dir;
}

// Trailing separators are removed, but a lone separator is kept: "a//" gives "a", and "/" stays
// "/".
std::string WithoutSeparator(std::string path) {
  while (path.size() > 1 && path.back() == kSep) path.pop_back();
  return path;
}

int64_t TimeStampToEpochMs(int32_t date, int32_t time) {
  TTimeStamp ts{date, time};
  // PutFileEx converts the stamp before creating anything, so an invalid stamp fails without
  // leaving a file.
  if (!IsValidTimeStamp(ts)) throw std::runtime_error(text::Format("Invalid time stamp: %d %d", date, time));
  TCivilTime c = CivilFromTimeStamp(ts);
  platform::LocalTime local{c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Millisecond};
  return platform::FromLocalTime(local);
}

TTimeStamp EpochMsToTimeStamp(int64_t epochMs) {
  // This is the reverse of TimeStampToEpochMs, read in local time; FileExistsEx uses it.
  platform::LocalTime l = platform::ToLocalTime(epochMs);
  return TimeStampFromCivil(TCivilTime{l.year, l.month, l.day, l.hour, l.minute, l.second, l.millisecond});
}

// Keep-list matching ignores case and trailing separators: "A/B/" and "a/b" give the same key.
std::string KeyOf(const std::string& path) { return text::LowerCase(WithoutSeparator(path)); }

}  // namespace

bool TLocalMethodsClient::PutFile(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size,
                                  TStream* Stream, int32_t Flags) {
  return PutFileEx(Dir, Name, TSDate, TSTime, Size, Stream, Flags, nullptr);
}

bool TLocalMethodsClient::PutFileEx(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size,
                                    TStream* Stream, int32_t /*Flags*/, RemoteCallbackRef ListenerCallback) {
  RemoteCallbackRef callback = std::move(ListenerCallback);  // released on every path
  std::string partial;  // the file being written, removed when the copy fails
  try {
    const std::string target = JoinLocalPath(Dir, Name);
    // An empty joined path is refused before any folder is created.
    if (target.empty()) throw std::runtime_error("Invalid file name: " + Dir + Name);
    const int64_t mtime = TimeStampToEpochMs(TSDate, TSTime);
    const std::string dir = LocalDirectoryPart(target);
    std::string error;
    if (!dir.empty() && !platform::DirExists(MakeExtendedPath(dir)) &&
        !platform::CreateDirs(MakeExtendedPath(dir), &error))
      throw std::runtime_error(error);
    auto file = platform::TFileStream::Open(MakeExtendedPath(target), platform::OpenMode::Create, &error);
    if (!file) throw std::runtime_error(error);
    // From here on, the catch block removes the target.
    partial = target;
    // The listener first receives the target folder with a trailing separator; later calls receive
    // the running byte count.
    if (callback) callback->Execute(nlohmann::json(WithSeparator(dir)));

    // An announced size of 0 starts as complete, so an empty stream yields an empty file with its
    // time set. Any other size stays incomplete until data arrives, so with Size -1 an empty
    // stream leaves no file and still returns true.
    int state = Size != 0 ? kStateIncomplete : kStateComplete;
    bool reporting = true, stopped = false;
    int64_t total = 0;
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
      // A null stream reads as an immediate end.
      int64_t n = Stream ? Stream->Read(buffer.data(), kCopyBlock) : 0;
      if (n > 0) {
        if (file->Write(buffer.data(), n) != n) {
          throw std::runtime_error(text::Format("Unable to write %s: %s", target.c_str(), file->LastError().c_str()));
        }
        total += n;
        state = kStateComplete;
        if (callback && reporting) {
          // Each block reports the running total as text. Answer 4 silences the reports but lets
          // the copy go on.
          state = AnswerValue(callback->Execute(nlohmann::json(std::to_string(total))));
          if (state == kAnswerQuiet) {
            reporting = false;
            state = kStateComplete;
          } else if (state != kStateComplete) {
            stopped = true;
            break;
          }
        }
      }
      // A negative Size reads to the end of the stream. For Size 20000, blocks of 16384 and 3616
      // bytes reach the total and end the loop without another read.
      if (n <= 0 || (Size >= 0 && total >= Size)) break;
    }
    // The file is closed before it is removed or has its time set, and the catch block no longer
    // removes it.
    file.reset();
    partial.clear();
    // A stream that ends short of the announced size is a failed copy, not a
    // complete file: the partial file goes.
    const bool shortStream = !stopped && Size > 0 && total < Size;
    // A copy stopped by the listener with answer 3 removes the file but still returns true. A
    // short stream is an error.
    if (state == kStateIncomplete || shortStream) {
      platform::RemoveFile(MakeExtendedPath(target), &error);
      if (shortStream && !stopped) {
        SetError(text::Format("Unable to copy %s: the data ended after %lld of %lld bytes", target.c_str(),
                              static_cast<long long>(total), static_cast<long long>(Size)),
                 errcause::kRaised);
        return false;
      }
      return true;
    }
    // The modification time is set last, after the file was closed.
    if (!platform::SetFileTime(MakeExtendedPath(target), mtime, &error)) throw std::runtime_error(error);
    return true;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  // The file was closed on the way out of the try block.
  std::string ignored;
  if (!partial.empty()) platform::RemoveFile(MakeExtendedPath(partial), &ignored);
  return false;
}

bool TLocalMethodsClient::CleanDir(const str& Dir, TStream* Stream) { return CleanDirEx(Dir, Stream, nullptr); }

bool TLocalMethodsClient::CleanDirEx(const str& Dir, TStream* Stream, RemoteCallbackRef ListenerCallback) {
  RemoteCallbackRef callback = std::move(ListenerCallback);
  try {
    // d is Dir as given, with local separators; keep lines that start with it have it stripped.
    // dir is the full path that the keep keys are built from.
    const std::string d = WithLocalSeparators(Dir);
    const std::string dir = FullLocalDir(Dir);
    // A missing folder leaves nothing to clean and counts as success.
    if (dir.empty() || !platform::DirExists(MakeExtendedPath(dir))) return true;

    std::string bytes;
    if (Stream) {
      char buffer[16384];
      // The whole keep list is read into memory before decoding.
      for (int64_t n; (n = Stream->Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    }
    std::vector<str> keep;
    const std::string prefix = d + kSep;
    // Each non-blank line names one path to keep, either relative to the folder or prefixed with
    // Dir as given.
    for (std::string line : local::TextToLines(local::DecodeText(bytes))) {
      line = WithLocalSeparators(line);
      if (text::Trim(line).empty()) continue;
      if (!d.empty() && text::StartsWith(line, prefix)) line.erase(0, prefix.size());
      keep.push_back(KeyOf(FullLocalPath(dir + line)));
    }
    bool reporting = true;
    // RemoveSelf is true, so the folder itself also goes if nothing in it was kept.
    CleanDirectory(WithoutSeparator(dir), keep, callback, true, reporting);
    return true;
  } catch (const TRAException& e) {
    SetError(e.FLastError, e.FLastErrNo);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}

// Recurses through the tree and returns whether every entry was removed, which tells the parent
// whether this folder may go.
bool TLocalMethodsClient::CleanDirectory(const str& Dir, const std::vector<str>& Keep,
                                         const RemoteCallbackRef& Callback, bool RemoveSelf, bool& Reporting) {
  std::vector<platform::DirEntry> entries;
  std::string error;
  if (!platform::ListDirectory(MakeExtendedPath(Dir), &entries, &error)) throw std::runtime_error(error);
  const std::set<str> keep(Keep.begin(), Keep.end());
  // A deletion report: [false (not a question), directory, name, is a directory],
  // the layout the server's removal reports have, so one reader serves both.
  auto report = [&](const std::string& dir, const std::string& name) {
    if (!Callback || !Reporting) return;
    json answer = Callback->Execute(json::array({false, dir, name, name.empty()}));
    if (AnswerValue(answer) == kAnswerQuiet) Reporting = false;
  };
  size_t removed = 0;
  for (const auto& entry : entries) {
    const std::string path = Dir + kSep + entry.name;
    // A kept entry counts as not removed, so its parent folders stay. A kept folder keeps its
    // whole subtree.
    if (keep.count(KeyOf(path))) continue;
    // A link to a folder is removed like a file and is not followed.
    if (entry.info.isDir && !entry.info.isLink) {
      // A subfolder that keeps something stays. It is called with RemoveSelf false because this
      // level removes and reports it.
      if (!CleanDirectory(path, Keep, Callback, false, Reporting)) continue;
      if (!platform::RemoveDir(MakeExtendedPath(path), &error))
        throw TRAException(text::Format("Unable to delete directory: %s", path.c_str()), errcause::kLocalDeleteDir);
      ++removed;
      report(path, "");
    } else {
      if (!platform::RemoveFile(MakeExtendedPath(path), &error))
        throw TRAException(text::Format("Unable to delete file: %s", path.c_str()), errcause::kLocalDeleteFile);
      ++removed;
      report(WithSeparator(Dir), entry.name);
    }
  }
  // A folder with no entries counts as emptied.
  const bool emptied = removed == entries.size();
  if (RemoveSelf && emptied) {
    if (!platform::RemoveDir(MakeExtendedPath(Dir), &error))
      throw TRAException(text::Format("Unable to delete directory: %s", Dir.c_str()), errcause::kLocalDeleteDir);
    report(Dir, "");
  }
  return emptied;
}

bool TLocalMethodsClient::FileExistsEx(const str& Dir, const str& Name, int32_t& TSDate, int32_t& TSTime,
                                       int64_t& Size, int32_t Flags) {
  try {
    // The dummy size and time are what a missing file reports.
    Size = FDummySize;
    int64_t time = FDummyDateTime;
    bool found = false;
    const std::string path = JoinLocalPath(Dir, Name);
    platform::FileInfo info;
    if (!path.empty() && platform::FileExists(MakeExtendedPath(path))) {
      // If the file info cannot be read, the dummy values stay, but the file still counts as
      // found.
      if (platform::GetFileInfo(MakeExtendedPath(path), &info)) {
        Size = info.size;
        time = info.mtimeMs;
      }
      // With the flag set, the size is the number carried in the marked name rather than the byte
      // count.
      if (Flags & kFlagMarkedSize) Size = GetMarkerNumber(LocalNamePart(path));
      found = true;
    } else if (!path.empty() && (Flags & kFlagMarkedSize)) {
      // The base name followed by the marker and any number.
      const std::string start = RemoveMarker(LocalNamePart(path)) + kMarkerExtension;
      std::vector<platform::DirEntry> entries;
      std::string error;
      if (platform::ListDirectory(MakeExtendedPath(LocalDirectoryPart(path)), &entries, &error)) {
        for (const auto& entry : entries) {
          // The first non-folder entry in listing order whose name starts with the base name and
          // the marker wins.
          if (entry.info.isDir || !text::StartsWithText(entry.name, start)) continue;
          Size = GetMarkerNumber(entry.name);
          time = entry.info.mtimeMs;
          found = true;
          break;
        }
      }
    }
    // The stamp is filled in even when nothing was found.
    TTimeStamp ts = EpochMsToTimeStamp(time);
    TSDate = ts.Date;
    TSTime = ts.Time;
    return found;
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}
