// A stand-in for an external tool in the tests. It does what the recipe
// file beside it (its own path + ".recipe") says, line by line; the verbs
// are listed with testsupport::StandInTool.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/CurrentProcess.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "tests/tools/Recipe.h"

namespace {

using standin::DecodeEscapes;

std::vector<std::string> ReadLines(const std::string& path) {
  // Opened in binary so that the line ends reach getline unchanged. Dropping a trailing '\r' makes
  // recipes written with CRLF read the same. A missing recipe gives no lines, and the tool then
  // exits with 0.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void WriteText(const std::string& path, const std::string& text, bool append) {
  // Without append the file is truncated. "touch" appends nothing, which creates a missing file
  // and leaves an existing one as it was.
  std::ofstream out(std::filesystem::u8path(path), append ? std::ios::binary | std::ios::app : std::ios::binary);
  out << text;
}

void Print(int stream, const std::string& text) { platform::WriteStandardStream(stream, text.data(), text.size()); }

// Writes text count times, in blocks, to a standard stream.
void PrintRepeated(int stream, int64_t count, const std::string& text) {
  // Builds a block of whole copies reaching at least 64 KiB, prints it as many times as the count
  // allows, then prints the rest one copy at a time. For a 10-byte text and a count of 20000, the
  // block holds 6554 copies, is printed three times, and 338 single copies follow.
  std::string block;
  while (block.size() < 65536 && count > 0) {
    block += text;
    --count;
  }
  // An empty text would divide by zero, so it counts as one copy per block.
  const int64_t perBlock = text.empty() ? 1 : static_cast<int64_t>(block.size() / text.size());
  Print(stream, block);
  for (; count >= perBlock; count -= perBlock) Print(stream, block);
  for (; count > 0; --count) Print(stream, text);
}

std::string ArgLines(const std::vector<std::string>& args, const char* open, const char* close) {
  std::string text;
  for (const auto& a : args) text += open + a + close + "\n";
  return text;
}

bool OpensBlock(const std::string& verb) { return verb == "when" || verb == "if-exists" || verb == "if-missing"; }

struct Run {
  std::vector<std::string> args;
  // Blocks opened while skipping are counted, so only the "end" that matches the failed block
  // resumes execution.
  int skipDepth = 0;     // inside this many blocks whose condition failed
  bool matched = false;  // a "when" block ran: later ones are skipped

  // Carries out one line; returns false with the exit code at "exit".
  bool Step(const std::string& line, int* exitCode) {
    const size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    // Substitution happens before dispatch, so file names, patterns and texts may all use $1 or
    // $*. A line without a blank has an empty rest.
    const std::string rest = blank == std::string::npos ? "" : standin::Substitute(line.substr(blank + 1), args);
    // While skipping, every other verb is ignored, "exit" included.
    if (skipDepth > 0) {
      if (OpensBlock(verb)) ++skipDepth;
      if (verb == "end") --skipDepth;
      return true;
    }
    if (verb == "when") {
      // matched latches on the first "when" that runs, so later ones fail even if they match, as
      // in a shell's case.
      if (matched || !standin::MatchesPattern(rest, standin::JoinArgs(args))) skipDepth = 1;
      matched = matched || skipDepth == 0;
    } else if (verb == "if-exists" || verb == "if-missing") {
      // Comparing existence with whether the verb is if-exists covers both verbs in one test.
      if (platform::PathExists(rest) != (verb == "if-exists")) skipDepth = 1;
    } else if (verb == "args") {
      WriteText(rest, ArgLines(args, "", ""), false);
    } else if (verb == "args-bracketed") {
      WriteText(rest, ArgLines(args, "[", "]"), false);
    } else if (verb == "log-args") {
      WriteText(rest, standin::JoinArgs(args) + "\n", true);
    } else if (verb == "pid") {
      WriteText(rest, std::to_string(platform::CurrentProcessId()) + "\n", false);
    } else if (verb == "pwd") {
      WriteText(rest, platform::GetCurrentDir() + "\n", false);
    } else if (verb == "env") {
      const size_t space = rest.find(' ');
      WriteText(rest.substr(space + 1), platform::GetEnv(rest.substr(0, space)), false);
    } else if (verb == "stdin") {
      std::ostringstream all;
      // Reads until standard input ends, so the caller must close or fully feed it.
      all << std::cin.rdbuf();
      WriteText(rest, all.str(), false);
    } else if (verb == "touch") {
      WriteText(rest, "", true);
    } else if (verb == "out" || verb == "err") {
      Print(verb == "out" ? 1 : 2, DecodeEscapes(rest));
    } else if (verb == "out-repeat" || verb == "err-repeat") {
      const size_t space = rest.find(' ');
      const std::string text = space == std::string::npos ? "" : DecodeEscapes(rest.substr(space + 1));
      // atoll reads the leading count and stops at the blank before TEXT.
      PrintRepeated(verb == "out-repeat" ? 1 : 2, std::atoll(rest.c_str()), text);
    } else if (verb == "sleep") {
      platform::SleepMs(std::atoll(rest.c_str()));
    } else if (verb == "exit") {
      *exitCode = std::atoi(rest.c_str());
      return false;
    }
    return true;  // "end" and empty lines
  }
};

}  // namespace

int main(int argc, char** argv) {
  Run run;
  run.args = platform::ProgramArguments(argc, argv);
  int exitCode = 0;
  // The recipe is looked up beside the running program's own path, so each copy of the tool under
  // another name reads its own recipe.
  for (const auto& line : ReadLines(platform::ProgramPath() + ".recipe"))
    if (!run.Step(line, &exitCode)) break;
  return exitCode;
}
