/*
 * Builds and draws the single-row console progress line. FileStarted, FileProgress, FileUpToDate
 * and Deleted update what the line shows; Redraw throttles the drawing and asks Line for the text;
 * Draw writes it after a carriage return through the sink. The counts come from the shared run
 * counters, with the file in flight backed out of them. Widths are counted in UTF-8 characters:
 * one column per byte that is not a continuation byte.
 */
#include "frontend/ProgressLine.h"

#include <algorithm>

#include "common/Text.h"
#include "platform/Console.h"

using text::Format;

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset where the character at index column of text starts.
size_t OffsetOfColumn(const std::string& text, size_t column) {
  // A column past the last character yields text.size().
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    if (seen == column) return i;
    ++seen;
  }
  return text.size();
}

// The first columns characters of text.
std::string TakeColumns(const std::string& text, size_t columns) {
  return text.substr(0, OffsetOfColumn(text, columns));
}

// The last columns characters of text.
std::string LastColumns(const std::string& text, size_t columns) {
  size_t total = ColumnsOf(text);
  return columns >= total ? text : text.substr(OffsetOfColumn(text, total - columns));
}

}  // namespace

size_t ColumnsOf(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

std::string FitLeft(const std::string& text, size_t columns) {
  if (ColumnsOf(text) <= columns) return text;
  if (columns <= 3) return LastColumns(text, columns);
  // For example, "abcdefgh" fitted to 6 columns becomes "...fgh"; the end of the name is what
  // stays.
  return "..." + LastColumns(text, columns - 3);
}

std::string FormatBytes(int64_t bytes) {
  if (bytes < 1024) return Format("%lld B", static_cast<long long>(bytes));
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // 1536 gives "1.5 KiB" and 5 GiB gives "5.0 GiB"; the unit stops at EiB however large the value.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return Format("%.1f %s", value, kUnits[unit]);
}

std::string FormatRate(int64_t bytes, int64_t elapsedMs) {
  if (elapsedMs <= 0 || bytes <= 0) return "0 B/s";
  return FormatBytes(static_cast<int64_t>(static_cast<double>(bytes) * 1000 / static_cast<double>(elapsedMs))) + "/s";
}

std::string FormatClock(int64_t ms) {
  int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
  long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  // 3725000 ms gives 1:02:05, and 65000 ms gives 1:05.
  return h > 0 ? Format("%lld:%02lld:%02lld", h, m, s) : Format("%lld:%02lld", m, s);
}

std::string FormatDuration(int64_t ms) {
  if (ms < 60000) return Format("%.1f s", static_cast<double>(std::max<int64_t>(ms, 0)) / 1000);
  return FormatClock(ms);
}

std::string PhaseStatsLine(const TRunCounters& Counters, int64_t now) {
  const int64_t elapsed = now - Counters.StartTime;
  return Format("Skipped: %d  up to date: %d  failed: %d  elapsed: %s  mean rate: %s", Counters.Skipped,
                Counters.UpToDate, Counters.CopyErrors, FormatDuration(elapsed).c_str(),
                FormatRate(Counters.CopiedBytes, elapsed).c_str());
}

// The line is one column narrower than the width; a width of 0 or 1 falls back to kDefaultWidth.
TProgressLine::TProgressLine(TSink Sink, int Width, TClock Clock)
    : FSink(std::move(Sink)), FColumns((Width > 1 ? Width : kDefaultWidth) - 1), FClock(std::move(Clock)) {}

void TProgressLine::FileStarted(const std::string& Name, int64_t Size) {
  FDeleting = false;
  FName = Name;
  FSize = Size;
  FCopied = 0;
  FFileStart = FClock();
  // A file of unknown or zero size is never in flight, so it shows no percentage or time left.
  FInFlight = Size > 0;
  Redraw();
}

void TProgressLine::FileProgress(int64_t Copied) {
  FCopied = Copied;
  if (Copied >= FSize) FInFlight = false;
  Redraw();
}

void TProgressLine::FileUpToDate(const std::string& Name) {
  FDeleting = false;
  FName = Name;
  FInFlight = false;
  Redraw();
}

void TProgressLine::Deleted(const std::string& Name) {
  FDeleting = true;
  FName = Name;
  FInFlight = false;
  Redraw();
}

void TProgressLine::Erase() {
  if (FDrawnColumns == 0) return;
  FSink("\r" + std::string(FDrawnColumns, ' ') + "\r");
  FDrawnColumns = 0;
}

std::string TProgressLine::Line(int64_t now) const {
  const TRunCounters& c = RunCounters();
  std::string head;
  if (FDeleting) {
    head = platform::FormatThousands(int64_t{c.DeletedFiles} + c.DeletedDirs) + " deleted";
  } else {
    // PreCopy already counted the whole file, so a file in flight is taken out again along with
    // its missing bytes: a 1000-byte file with 400 copied lowers the file count by 1 and the byte
    // count by 600.
    const int64_t files = c.CopiedFiles - (FInFlight ? 1 : 0);
    const int64_t bytes = c.CopiedBytes - (FInFlight ? FSize - FCopied : 0);
    head = platform::FormatThousands(files) + " file(s)  " + FormatBytes(bytes) + "  " +
           FormatRate(bytes, now - c.StartTime);
    if (c.UpToDate > 0) head += "  " + platform::FormatThousands(c.UpToDate) + " up to date";
    // Large files also show a percentage and a time left that assumes the rate so far. For
    // example, 400 of 1000 bytes in 2000 ms leaves 600 bytes at 3000 ms, shown as 0:03.
    if (FInFlight && FSize >= kLargeFile) {
      head += Format("  %d%%", static_cast<int>(static_cast<double>(FCopied) * 100 / static_cast<double>(FSize)));
      const int64_t spent = now - FFileStart;
      head += "  " +
              (FCopied > 0 && spent > 0
                   ? FormatClock(static_cast<int64_t>(static_cast<double>(FSize - FCopied) * spent / FCopied))
                   : std::string("-:--")) +
              " left";
    }
  }
  const size_t room = static_cast<size_t>(FColumns);
  // The name needs its two separator columns and at least four of its own; otherwise the head
  // alone is cut to the room.
  if (ColumnsOf(head) + 2 + 4 > room) return TakeColumns(head, room);  // no room for a useful name
  return FName.empty() ? head : head + "  " + FitLeft(FName, room - ColumnsOf(head) - 2);
}

void TProgressLine::Redraw() {
  const int64_t now = FClock();
  // The first call always draws; later calls draw only once kRedrawMs has passed, and skipped
  // updates show on the next drawn one.
  if (FEverDrawn && now - FLastDraw < kRedrawMs) return;
  FEverDrawn = true;
  FLastDraw = now;
  Draw(Line(now));
}

void TProgressLine::Draw(const std::string& text) {
  const size_t columns = ColumnsOf(text);
  std::string out = "\r" + text;
  // Spaces pad over what remains of a longer earlier line, since "\r" only moves to the start of
  // the row.
  if (FDrawnColumns > columns) out += std::string(FDrawnColumns - columns, ' ');
  FSink(out);
  FDrawnColumns = columns;
}
