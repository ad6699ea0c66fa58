// A password as a profile or the command line gives it.
#pragma once

#include <string>

// A password (plain or encrypted) or the path of a pass file.
struct TRACredential {
  std::string PasswordOrPassFile;
  bool IsPassword = true;
  bool IsEncrypted = false;

  void Init() {
    PasswordOrPassFile.clear();
    IsPassword = true;
    IsEncrypted = false;
  }
  bool IsEmpty() const { return PasswordOrPassFile.empty(); }
};
