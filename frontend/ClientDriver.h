// The program driver: banner, parsing, profile, listeners, local removal,
// local mode or connect, the operations and file phases in their fixed
// order, error lines and the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/ConsoleOutput.h"

inline constexpr const char* kBanner = "Tandem Client  Version 10.1.1.33";

// Runs the whole program with the arguments (without the program name);
// returns the exit code. Nothing raised leaves it.
int RunClient(const std::vector<std::string>& Args, const TLineWriter& Writer = ConsoleLineWriter());

// One "Error: E%.4d %s" line per non-empty line of Text (line feeds, with an
// optional carriage return before them, separate lines).
void WriteErrorLines(const TLineWriter& Writer, const std::string& Text, int32_t ErrNo);

// For an interrupt, on its own thread: drops the download in flight (its
// temporary file and its place in the totals) and prints the total line of
// the phase under way, so the totals say what was really completed.
void WriteInterruptedTotal(const TLineWriter& Writer = ConsoleLineWriter());
