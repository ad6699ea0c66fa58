// The copy loop of an upload: the client's stream into the file in blocks,
// with a progress report (the running total as a decimal string) after each
// block while the client wants them. The client's answer to a report decides
// how the copy goes on: go on, go on quietly (no more reports, larger
// blocks), cancel, or anything else to stop and keep what arrived.
#pragma once

#include <cstdint>

#include "common/Stream.h"
#include "server/ClientAnswers.h"

namespace srv {

// How a copy ended.
enum class TCopyEnd {
  Ended,        // the stream ended, or size bytes arrived
  NoData,       // size was not 0 and not one byte arrived
  Cancelled,    // the client answered kAnswerStop to a report
  Stopped,      // the client answered something else that does not go on
  WriteFailed,  // out took fewer bytes than it was given
};

struct TCopyResult {
  TCopyEnd End = TCopyEnd::Ended;
  int64_t Total = 0;  // bytes written to out
};

// Copies in to out: at most size bytes when size > 0, else up to the end of
// in. callback (empty: no reports) hears the total after each block. The
// callback's exceptions pass through.
TCopyResult CopyUpload(TStream& in, TStream& out, int64_t size, const TClientCallback& callback);

}  // namespace srv
