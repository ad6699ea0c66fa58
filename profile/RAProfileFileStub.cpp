// Temporary: reading and saving the .profile file land in RAProfileFile.cpp.
#include "profile/RAClientProfile.h"

bool TRAClientProfile::ReadProfileSettings(const str& FileName) {
  (void)FileName;
  return true;
}

bool TRAClientProfile::SaveProfileSettings(const str& FileName) {
  (void)FileName;
  return true;
}
