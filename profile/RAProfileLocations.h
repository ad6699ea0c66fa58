// Where profiles and default sysroots live, and $(NAME) macro expansion.
// GetProfilePath and GetDefaultSysRoot are TRAClientProfile members
// (profile/RAClientProfile.h) implemented in RAProfileLocations.cpp.
#pragma once

#include <string>

// Fixed words of the profile and sysroot locations.
inline constexpr const char* kCompanyFolder = "Valdoria";
inline constexpr const char* kDefaultAppFolder = "QWS";
inline constexpr const char* kVersionFolder = "19.0";
inline constexpr const char* kProfileExtension = ".profile";
inline constexpr const char* kDocumentsFolder = "Quillwork";
inline constexpr const char* kProfilesFolder = "Profiles";
inline constexpr const char* kAppDataBaseDirVar = "QWSAppDataBaseDir";
inline constexpr const char* kProfilesDirVar = "QWSPROFILESDIR";

// Longest expansion of one macro; a longer one raises EMacroError.
inline constexpr size_t kMaxMacroValue = 4096;

// The expansion of $(Name): expanded again while the result starts with a
// macro, up to 1000 rounds; an undefined variable yields %Name%.
// Throws TypedError "EMacroError" when one expansion exceeds kMaxMacroValue.
std::string ExpandMacro(const std::string& Name);
// Every $(NAME) of Text expanded; a "$" inside quotes does not start a macro.
// Throws as ExpandMacro.
std::string ExpandMacros(const std::string& Text);
