// Where the front end's lines go: a line writer that defaults to the console,
// and the console's live progress line, which the console writer erases
// before every line it writes.
#pragma once

#include <functional>
#include <string>

class TProgressLine;

// Receives one output line without its line break.
using TLineWriter = std::function<void(const std::string& line)>;

// Writes to standard output through the platform console.
TLineWriter ConsoleLineWriter();

// Whether the live progress line is wanted: TDCLIENT_PROGRESS "0" turns it
// off, "1" on; otherwise only an interactive terminal gets it.
bool ProgressWanted(const std::string& EnvValue, bool StdoutIsTerminal);
// The console's progress line; nullptr unless StartConsoleProgress turned it
// on. Pipes and files never see a byte of it unless it is forced on.
TProgressLine* ConsoleProgress();
// Turns the line on when ProgressWanted says so (the program's start).
void StartConsoleProgress();
// Erases the line and turns it off (the program's end).
void StopConsoleProgress();
