// The live progress line of a terminal: one line that rewrites itself at most
// ten times a second with the files and bytes done, the rate and the current
// file (for a large file also its percentage and the time left). It is erased
// before every ordinary line, so ordinary lines never mix with it. The
// numbers of the phase come from the run counters; the line keeps only the
// file in flight.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frontend/RunCounters.h"

class TProgressLine {
 public:
  // Receives text to write as it is (no line break); "\r" returns to the
  // start of the line.
  using TSink = std::function<void(const std::string& text)>;
  // Milliseconds of a steady clock.
  using TClock = std::function<int64_t()>;

  static constexpr int64_t kRedrawMs = 100;          // at most ten drawings a second
  static constexpr int64_t kLargeFile = 1 << 20;     // percentage and time left from this size on
  static constexpr int kDefaultWidth = 80;           // when the terminal's width is unknown

  // Width: the terminal's columns (0 when unknown); the line stays one
  // column short of it, so it never wraps.
  TProgressLine(TSink Sink, int Width, TClock Clock);

  // A file's content starts to flow; the run counters already count it.
  void FileStarted(const std::string& Name, int64_t Size);
  // Bytes of the current file copied so far.
  void FileProgress(int64_t Copied);
  // A file was found already the same and left alone.
  void FileUpToDate(const std::string& Name);
  // A file or directory was deleted (the run counters count it).
  void Deleted(const std::string& Name);
  // Removes the line from the terminal; writes nothing when none is drawn.
  void Erase();

  // The line as it shows at time now, fitted to the width.
  std::string Line(int64_t now) const;

 private:
  void Redraw();
  void Draw(const std::string& text);

  TSink FSink;
  int FColumns;  // the most the line may take
  TClock FClock;
  int64_t FLastDraw = 0;
  bool FEverDrawn = false;
  size_t FDrawnColumns = 0;  // of the line now on the terminal; 0: none
  bool FDeleting = false;
  std::string FName;          // the current file
  int64_t FSize = 0;          // its size
  int64_t FCopied = 0;        // its bytes copied so far
  int64_t FFileStart = 0;     // when it started
  bool FInFlight = false;     // its bytes are still flowing
};

// Byte counts in binary units: "512 B", "1.5 KiB", "12.0 MiB", "3.25 GiB".
std::string FormatBytes(int64_t bytes);
// Bytes per second over elapsedMs: "1.2 MiB/s"; "0 B/s" when no time passed.
std::string FormatRate(int64_t bytes, int64_t elapsedMs);
// A duration as a clock: "0:04", "2:05", "1:02:05".
std::string FormatClock(int64_t ms);
// A duration: "4.2 s" below a minute, then as a clock.
std::string FormatDuration(int64_t ms);
// Text cut to at most columns characters, its start replaced by "..." when cut.
std::string FitLeft(const std::string& text, size_t columns);
// Characters (not bytes) of a UTF-8 text.
size_t ColumnsOf(const std::string& text);

// The line after the total of a copying phase on a terminal: skipped,
// up to date, failed, elapsed time and the mean rate.
std::string PhaseStatsLine(const TRunCounters& Counters, int64_t now);
