// Console output, code pages, the environment and known folders on Windows.
#include <windows.h>
// The project's function of this name, not the A/W macro of <windows.h>.
#undef ExpandEnvironmentStrings

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Text.h"
#include "platform/AnsiCodePage.h"
#include "platform/Console.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace {

const char kSmiley[] = "\xf0\x9f\x98\x80";  // U+1F600, outside the Basic Multilingual Plane

bool SetVariable(const std::string& name, const char* value) {
  std::u16string n = text::Utf8ToUtf16(name);
  std::u16string v = value ? text::Utf8ToUtf16(value) : u"";
  return SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(n.c_str()), value ? reinterpret_cast<LPCWSTR>(v.c_str()) : nullptr);
}

// What the system makes of the text in a code page, "?" for what it lacks.
std::string InCodePage(UINT codePage, const std::wstring& text) {
  char bytes[64];
  int n = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), bytes, sizeof bytes, "?", nullptr);
  return std::string(bytes, static_cast<size_t>(n > 0 ? n : 0));
}

// Runs tdclient.exe (two folders above this test program) with arguments and
// returns what it wrote to standard output.
std::string RunClient(const std::string& arguments) {
  std::string exe = platform::AbsolutePath(platform::ProgramDir() + "\\..\\..\\tdclient.exe");
  platform::PipeHandle readEnd, writeEnd;
  std::string error;
  if (!platform::CreatePipe(&readEnd, &writeEnd, &error)) return "<" + error + ">";
  platform::ProcessOptions options;
  options.stdOut = writeEnd;
  int code = 0;
  auto child = platform::ChildProcess::Start("\"" + exe + "\" " + arguments, options, &error, &code);
  platform::ClosePipe(writeEnd);
  std::string output;
  if (!child) output = "<" + error + ">";
  char buffer[4096];
  while (child) {
    int64_t n = platform::ReadPipe(readEnd, buffer, sizeof buffer);
    if (n < 0) break;
    if (n > 0) output.append(buffer, static_cast<size_t>(n));
    else child->Wait(1000, {readEnd});
  }
  if (child) child->Wait(60000);
  platform::ClosePipe(readEnd);
  return output;
}

TEST(WindowsConsole, LinesEndWithCrLfAndPipesGetTheConsoleCodePage) {
  EXPECT_STREQ(platform::kLineBreak, "\r\n");
  platform::InitConsole();
  const std::string output = RunClient("-x=pr\xc3\xbc" "f\xe2\x82\xac");
  ASSERT_FALSE(output.empty());
  size_t lines = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\n') continue;
    ++lines;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(output[i - 1], '\r') << "a bare line feed at " << i;
    if (i > 1) {
      EXPECT_NE(output[i - 2], '\r') << "a doubled carriage return at " << i;
    }
  }
  EXPECT_GE(lines, 2u);
  // The option text comes back in the bytes of the child's console code page:
  // the OEM one of the console it was given, or the ANSI one with no console.
  const std::string oem = "-x=" + InCodePage(GetOEMCP(), L"pr\u00fcf\u20ac");
  const std::string ansi = "-x=" + InCodePage(GetACP(), L"pr\u00fcf\u20ac");
  EXPECT_TRUE(output.find(oem) != std::string::npos || output.find(ansi) != std::string::npos) << output;
}

TEST(WindowsConsole, ArgumentsComeFromTheWideCommandLine) {
  // "\u0142" is in neither the ANSI nor the OEM code page of a Western
  // system: only the wide command line brings it in whole, and -u8 out whole.
  std::string dir, error;
  ASSERT_TRUE(platform::MakeTempDir("tdarg", &dir, &error)) << error;
  const std::string missing = dir + "\\missing\\" "\xc5\x82" "x\xe2\x82\xac";
  const std::string utf8 = RunClient("-u8 \"-u=" + missing + "\"");
  EXPECT_NE(utf8.find("File does not exist: " + missing + "\r\n"), std::string::npos) << utf8;
  if (GetOEMCP() != CP_UTF8 && GetACP() != CP_UTF8) {
    const std::string bytes = RunClient("\"-u=" + missing + "\"");
    EXPECT_EQ(bytes.find("\xc5\x82"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\\missing\\?x"), std::string::npos) << bytes;
  }
  platform::RemoveDir(dir, &error);
}

TEST(WindowsConsole, OneQuestionMarkPerMissingCharacter) {
  platform::InitConsole();
  platform::SetConsoleUtf8(false);
  if (GetConsoleOutputCP() == CP_UTF8) GTEST_SKIP() << "The console code page is UTF-8: nothing is missing";
  EXPECT_EQ(platform::ConsoleEncode(std::string("a") + kSmiley + "b"), "a?b");
  EXPECT_EQ(platform::ConsoleEncode(std::string(kSmiley) + kSmiley), "??");
  EXPECT_EQ(platform::ConsoleEncode("plain ascii"), "plain ascii");
  platform::SetConsoleUtf8(true);
  EXPECT_EQ(platform::ConsoleEncode(std::string("a") + kSmiley), std::string("a") + kSmiley);
  platform::SetConsoleUtf8(false);
}

TEST(WindowsConsole, AnsiCodePageKeepsOneQuestionMarkPerCharacter) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "The ANSI code page is UTF-8: nothing is missing";
  EXPECT_EQ(platform::Utf8ToAnsi(std::string("x") + kSmiley + "y"), "x?y");
  EXPECT_EQ(platform::Utf8ToAnsi(std::string(kSmiley) + kSmiley), "??");
  if (GetACP() == 1252) {
    EXPECT_EQ(platform::Utf8ToAnsi("pr\xc3\xbc" "f\xe2\x82\xac"), "pr\xfc" "f\x80");
    EXPECT_EQ(platform::AnsiToUtf8("pr\xfc" "f\x80"), "pr\xc3\xbc" "f\xe2\x82\xac");
  }
}

TEST(WindowsEnvironment, NamesAreCaseInsensitiveAndEmptyValuesAreDefined) {
  ASSERT_TRUE(SetVariable("TD_WIN_TEST_VAR", "v\xc3\xa4lue"));
  EXPECT_EQ(platform::GetEnv("td_win_test_var"), "v\xc3\xa4lue");
  EXPECT_EQ(platform::ExpandEnvironmentStrings("[%Td_Win_Test_Var%] %TD_WIN_UNDEFINED% 100%"),
            "[v\xc3\xa4lue] %TD_WIN_UNDEFINED% 100%");
  ASSERT_TRUE(SetVariable("TD_WIN_TEST_VAR", nullptr));
  std::string value = "stale";
  EXPECT_FALSE(platform::FindEnv("TD_WIN_TEST_VAR", &value));
  EXPECT_EQ(platform::ExpandEnvironmentStrings("%TD_WIN_TEST_VAR%"), "%TD_WIN_TEST_VAR%");
  const std::string longValue(5000, 'L');
  ASSERT_TRUE(SetVariable("TD_WIN_TEST_VAR", longValue.c_str()));
  EXPECT_EQ(platform::GetEnv("TD_WIN_TEST_VAR"), longValue);
  SetVariable("TD_WIN_TEST_VAR", nullptr);
}

TEST(WindowsEnvironment, KnownFoldersAndProgramPathAreAbsolute) {
  const std::string folders[] = {platform::AppDataDir(), platform::DocumentsDir(), platform::ProgramDir()};
  for (const auto& folder : folders) {
    EXPECT_TRUE(platform::IsAbsolutePath(folder)) << folder;
    EXPECT_NE(folder.back(), '\\') << folder;
  }
  EXPECT_NE(platform::AppDataDir(), platform::DocumentsDir());
  const std::string program = platform::ProgramPath();
  EXPECT_TRUE(platform::FileExists(program)) << program;
  EXPECT_EQ(text::LowerCase(program.substr(program.size() - 4)), ".exe");
}

}  // namespace
