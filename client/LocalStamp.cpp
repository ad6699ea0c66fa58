/*
 * Reads a local file's time stamp and size, from the virtual file provider when one is given, else
 * from GetFileInfo; any exception becomes false.
 */
#include "client/LocalStamp.h"

#include <exception>

#include "client/RAClientBase.h"
#include "client/RAPaths.h"

namespace ra {
namespace {

// A DOS-packed date and time (the virtual file provider's form).
TTimeStamp UnpackFileDate(int32_t packed) {
  // Bits 25-31 hold the years past 1980, 21-24 the month, 16-20 the day, 11-15 the hour, 5-10 the
  // minute and 0-4 the seconds halved: 0x00210000 is 1 January 1980, 00:00:00.
  const uint32_t v = static_cast<uint32_t>(packed);
  TCivilTime c;
  c.Year = 1980 + static_cast<int>((v >> 25) & 0x7F);
  c.Month = static_cast<int>((v >> 21) & 0x0F);
  c.Day = static_cast<int>((v >> 16) & 0x1F);
  c.Hour = static_cast<int>((v >> 11) & 0x1F);
  c.Minute = static_cast<int>((v >> 5) & 0x3F);
  c.Second = static_cast<int>((v & 0x1F) * 2);
  // An impossible field gives the empty stamp.
  if (c.Month < 1 || c.Month > 12 || c.Day < 1 || c.Hour > 23 || c.Minute > 59 || c.Second > 59) return {};
  return TimeStampFromCivil(c);
}

}  // namespace

bool LocalFileStamp(const std::string& path, const std::string& platformName, IVirtualFile* vfs,
                    TTimeStamp* lastWriteTime, int64_t* size) {
  *lastWriteTime = TTimeStamp{};
  *size = 0;
  try {
    if (vfs) {
      int32_t fileDate = 0, size32 = 0;
      vfs->QueryFileInfo(path, fileDate, size32);
      *size = size32;
      *lastWriteTime = UnpackFileDate(fileDate);
      return true;
    }
    return GetFileInfo(path, platformName, lastWriteTime, size);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ra
