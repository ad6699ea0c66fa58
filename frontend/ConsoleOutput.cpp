/*
 * Holds the process's one console progress line in a function-local static. The console writer
 * erases that line before each line it writes, so output never shares the terminal row with it;
 * the next progress redraw puts it back.
 */
#include "frontend/ConsoleOutput.h"

#include <memory>

#include "frontend/ProgressLine.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Env.h"

namespace {

std::unique_ptr<TProgressLine>& Progress() {
  static std::unique_ptr<TProgressLine> progress;
  return progress;
}

}  // namespace

TLineWriter ConsoleLineWriter() {
  return [](const std::string& line) {
    if (TProgressLine* progress = ConsoleProgress()) progress->Erase();
    platform::ConsoleWriteLine(line);
  };
}

bool ProgressWanted(const std::string& EnvValue, bool StdoutIsTerminal) {
  if (EnvValue == "0") return false;
  if (EnvValue == "1") return true;
  return StdoutIsTerminal;
}

TProgressLine* ConsoleProgress() { return Progress().get(); }

void StartConsoleProgress() {
  if (!ProgressWanted(platform::GetEnv("TDCLIENT_PROGRESS"), platform::StdoutIsTerminal())) return;
  Progress() = std::make_unique<TProgressLine>([](const std::string& text) { platform::ConsoleWrite(text); },
                                               platform::TerminalWidth(), [] { return platform::MonotonicMs(); });
}

void StopConsoleProgress() {
  // Erasing before the reset leaves no partial progress text on the terminal.
  if (Progress()) Progress()->Erase();
  Progress().reset();
}
