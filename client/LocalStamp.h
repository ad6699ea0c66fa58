// The time stamp and size of a local file as the comparisons with the
// server's copy see them: through the virtual file provider when there is
// one (its packed date), else from the file system with the milliseconds
// the session's platform keeps (TimeForPlatform).
#pragma once

#include <cstdint>
#include <string>

#include "common/TimeStamp.h"

class IVirtualFile;

namespace ra {

// False when the file cannot be examined; time and size are then 0.
bool LocalFileStamp(const std::string& path, const std::string& platformName, IVirtualFile* vfs,
                    TTimeStamp* lastWriteTime, int64_t* size);

}  // namespace ra
