// Child processes on Windows inherit their standard handles and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "platform/Env.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Tcp.h"

namespace {

TEST(WindowsProcess, AChildInheritsOnlyTheHandlesGivenToIt) {
  // tdclient.exe waits on a loopback listener that never answers: a child
  // that lives until it is killed.
  platform::TcpAcceptor silent;
  std::string error;
  ASSERT_TRUE(silent.Listen("127.0.0.1", 0, &error)) << error;
  platform::PipeHandle outRead, outWrite, otherRead, otherWrite;
  ASSERT_TRUE(platform::CreatePipe(&outRead, &outWrite, &error)) << error;
  ASSERT_TRUE(platform::CreatePipe(&otherRead, &otherWrite, &error)) << error;

  const std::string exe = platform::AbsolutePath(platform::ProgramDir() + "\\..\\..\\tdclient.exe");
  platform::ProcessOptions options;
  options.stdOut = outWrite;
  int code = 0;
  auto child = platform::ChildProcess::Start(
      "\"" + exe + "\" -h=127.0.0.1 -p=" + std::to_string(silent.LocalPort()) + " -pw=x -m=Linux64 probe", options,
      &error, &code);
  ASSERT_TRUE(child) << error;
  platform::ClosePipe(outWrite);
  platform::ClosePipe(otherWrite);

  // The other pipe's only writer is gone: its end shows at once, child or not.
  char byte;
  EXPECT_EQ(platform::ReadPipe(otherRead, &byte, 1), -1);
  // The child's own output pipe stays open while it runs.
  if (!child->HasEnded()) {
    EXPECT_GE(platform::ReadPipe(outRead, &byte, 1), 0);
  }

  child->Kill();
  EXPECT_TRUE(child->Wait(60000));
  EXPECT_NE(child->ExitCode(), 0);
  platform::ClosePipe(outRead);
  platform::ClosePipe(otherRead);
}

}  // namespace
