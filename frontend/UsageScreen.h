// The usage screen: fixed texts, one per option, printed by -? and --help.
#pragma once

#include <string>
#include <vector>

#include "frontend/ConsoleOutput.h"

// The port text 4 always names, whatever the profile says.
inline constexpr int kUsageDefaultPort = 64211;

// The texts in screen order, formatted; a "\r\n" inside one is a line break.
std::vector<std::string> UsageScreenTexts();
// Each text as one line, an empty line after the first, an empty line at the end.
void WriteUsageScreen(const TLineWriter& writeLine);
