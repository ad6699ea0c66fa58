// tdclient: the console client of the Tandem remote build assistant.
#include "frontend/ClientDriver.h"
#include "frontend/ConsoleOutput.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"

int main(int argc, char** argv) {
  platform::InitConsole();
  StartConsoleProgress();
  platform::OnInterrupt([] {
    WriteInterruptedTotal();
    platform::ConsoleFlush();
  });
  int exitCode = RunClient(platform::ProgramArguments(argc, argv));
  StopConsoleProgress();
  platform::ConsoleFlush();
  return exitCode;
}
