// Local mode (-l): the profile is saved unless the IDE runs from the client's
// own folder, then its settings are shown. No network traffic.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TRAClientProfile;

// Receives one output line without its line break.
using TLineWriter = std::function<void(const std::string& line)>;

// The IDE's process name; saving is refused while it runs beside the client.
inline constexpr const char* kQWSProcessName = "qws.exe";

// True when a process named qws.exe runs from the folder of this program.
bool IsQWSRunning();

// The lines of the settings display, empty lines included, in output order.
std::vector<std::string> ProfileSettingsLines(TRAClientProfile& profile);

// Writes ProfileSettingsLines through writeLine.
void ShowProfileSettings(TRAClientProfile& profile, const TLineWriter& writeLine);

// The whole of local mode: W0013 while the IDE runs, else save and show, or
// W0012 when saving fails. Never fails the run.
void RunLocalMode(TRAClientProfile& profile, const TLineWriter& writeLine);
