/*
 * Computes the path of a profile file under the application-data folder and its default sysroot
 * under the documents folder, caching each result in the profile, and expands $(NAME) macros from
 * environment variables. When the profiles variable is set, GetDefaultSysRoot returns a path that
 * still holds a literal $(...) macro, to be resolved later by ExpandMacros. ExpandMacros cuts text
 * at each unquoted dollar sign and passes each macro name to ExpandMacro, which resolves names
 * through the environment and repeats while its text still holds a macro, within fixed limits.
 */
#include "profile/RAProfileLocations.h"

#include "common/Errors.h"
#include "common/Text.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "profile/RAClientProfile.h"

namespace {

// Rounds of expanding a macro whose value starts with another.
constexpr int kMaxMacroRounds = 1000;
// Longest text that the rounds of one macro may build.
constexpr size_t kMaxMacroExpansion = 64 * kMaxMacroValue;

// Joins two path parts with the platform's separator unless the first ends with one.
std::string JoinDir(const std::string& first, const std::string& second) {
  // Example with '/' as separator: JoinDir("a", "b") and JoinDir("a/", "b") both give "a/b", and
  // an empty first part gives "b".
  if (first.empty() || first.back() == platform::kPathSeparator) return first + second;
  return first + platform::kPathSeparator + second;
}

// Falls back to the program's directory when the platform reports no folder.
std::string BaseOr(const std::string& folder) { return folder.empty() ? platform::ProgramDir() : folder; }

}  // namespace

std::string TRAClientProfile::GetProfilePath() {
  // Cached after the first call: later changes to the environment variable or to FProfile do not
  // change the result.
  if (!FProfilePath.empty()) return FProfilePath;
  std::string app = platform::GetEnv(kAppDataBaseDirVar);
  if (app.empty()) app = kDefaultAppFolder;
  // Example with '/' and no variable set:
  // base/kCompanyFolder/kDefaultAppFolder/kVersionFolder/FProfile.profile.
  std::string dir = JoinDir(JoinDir(JoinDir(BaseOr(platform::AppDataDir()), kCompanyFolder), app), kVersionFolder);
  FProfilePath = dir + platform::kPathSeparator + FProfile + kProfileExtension;
  return FProfilePath;
}

std::string TRAClientProfile::GetDefaultSysRoot() {
  if (!FDefaultSysRoot.empty()) return FDefaultSysRoot;
  std::string base;
  // The variable's value is not read here; the path keeps the literal macro text, left for
  // ExpandMacros.
  if (!platform::GetEnv(kProfilesDirVar).empty()) {
    base = std::string("$(") + kProfilesDirVar + ")";
  } else {
    base = JoinDir(JoinDir(BaseOr(platform::DocumentsDir()), kDocumentsFolder), kProfilesFolder);
  }
  FDefaultSysRoot = base + platform::kPathSeparator + FProfile;
  return FDefaultSysRoot;
}

std::string ExpandMacro(const std::string& Name) {
  std::string s = "$(" + Name + ")";
  for (int round = 0; round < kMaxMacroRounds; ++round) {
    size_t open = s.find("$(");
    size_t close = s.find(')');
    // Stops when no macro is left, or when the first ')' comes before the first "$(", as after a
    // value containing ')'.
    if (open == std::string::npos || close == std::string::npos || open > close) break;
    std::string token = s.substr(open, close - open + 1);
    std::string name = token.substr(2, token.size() - 3);
    // An undefined name comes back as %name%, which holds no "$(" and so ends the loop.
    std::string value = platform::ExpandEnvironmentStrings("%" + name + "%");
    if (value.size() > kMaxMacroValue)
      throw TypedError("EMacroError", "Macro value too long: $(" + name + ")");
    // Every copy of the token is replaced at once. Example: with A set to "$(B)/x" and B to "/r",
    // "$(A)" becomes "$(B)/x" and then "/r/x" over two rounds.
    s = text::ReplaceAll(s, token, value);
    // Caps the growth of values that refer to themselves; 64 * 4096 is 262,144 characters.
    if (s.size() > kMaxMacroExpansion) throw TypedError("EMacroError", "Macro expansion too long: $(" + Name + ")");
  }
  return s;
}

std::string ExpandMacros(const std::string& Text) {
  if (Text.find("$(") == std::string::npos) return Text;
  // Cut at every "$" outside quotes; empty pieces are dropped.
  std::vector<std::string> pieces;
  std::string piece;
  char quote = 0;
  for (char c : Text) {
    // A quote opens at ' or " outside a quote and closes at the same character; a '$' in between
    // stays in the piece, so "'$(A)'" is copied unchanged.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '$') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
      continue;
    }
    piece += c;
  }
  if (!piece.empty()) pieces.push_back(piece);

  std::string result;
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string p = pieces[i];
    // Each piece after the first was cut at a '$', and so was the first when Text starts with one,
    // so the dollar is put back. Example: "x$(A)/y" gives pieces "x" and "(A)/y"; "x" stays as it
    // is, and the second becomes A's expansion followed by "/y".
    bool hasDollar = i > 0 || Text[0] == '$';
    if (hasDollar) p = "$" + p;
    size_t close = p.find(')');
    // Only a piece that starts with "$" is a macro: "a(b)" stays as it is.
    if (hasDollar && p.size() >= 3 && p[1] == '(' && close != std::string::npos) {
      // The name is the text between "$(" and the first ')'; the rest of the piece follows the
      // expansion unchanged.
      result += ExpandMacro(p.substr(2, close - 2)) + p.substr(close + 1);
    } else {
      result += p;
    }
  }
  return result;
}
