// Where the front end's lines go: a line writer that defaults to the console.
#pragma once

#include <functional>
#include <string>

// Receives one output line without its line break.
using TLineWriter = std::function<void(const std::string& line)>;

// Writes to standard output through the platform console.
TLineWriter ConsoleLineWriter();
