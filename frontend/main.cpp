// tdclient: the console client of the Tandem remote build assistant.
#include "frontend/ClientDriver.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  platform::InitConsole();
  int exitCode = RunClient(platform::ProgramArguments(argc, argv));
  platform::ConsoleFlush();
  return exitCode;
}
