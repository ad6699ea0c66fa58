#include "frontend/ConsoleOutput.h"

#include "platform/Console.h"

TLineWriter ConsoleLineWriter() {
  return [](const std::string& line) { platform::ConsoleWriteLine(line); };
}
