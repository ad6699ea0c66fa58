// The process environment and the per-user folders the program uses:
// environment variables, %NAME% expansion, the application-data and
// documents folders, and the running program's own path.
#pragma once

#include <string>

namespace platform {

// The variable's value; empty when it is not defined.
std::string GetEnv(const std::string& name);
// True when the variable is defined, its value (which may be empty) in *value.
bool FindEnv(const std::string& name, std::string* value);
// Sets a variable of this process (children started later inherit it);
// false when the name is empty or holds "=".
bool SetEnv(const std::string& name, const std::string& value);
// Removes a variable of this process; true when it is gone.
bool UnsetEnv(const std::string& name);
// Replaces every %NAME% whose variable is defined by its value; references to
// undefined variables (and a lone "%") stay as they are.
std::string ExpandEnvironmentStrings(const std::string& text);

// The per-user application-data folder: $XDG_CONFIG_HOME when absolute, else
// $HOME/.config on POSIX; the roaming AppData folder on Windows. Empty when
// it cannot be determined.
std::string AppDataDir();
// The documents folder: $XDG_DOCUMENTS_DIR when absolute, else
// $HOME/Documents on POSIX; the shell's Documents folder on Windows. Empty
// when it cannot be determined.
std::string DocumentsDir();

// Full path of the running program's executable; empty when unknown.
std::string ProgramPath();
// Its directory, without a trailing separator; empty when unknown.
std::string ProgramDir();

}  // namespace platform
