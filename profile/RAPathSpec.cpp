// Path specifications typed by the user (remote paths) into path entries.
#include <string>

#include "profile/RAClientProfile.h"

namespace {

// Up to and including the last backslash or ":"; the name part is the rest.
size_t NameStart(const std::string& p) {
  // For "C:\inc\*.h" the last backslash is at 6, so the name starts at 7.
  size_t pos = p.find_last_of("\\:");
  return pos == std::string::npos ? 0 : pos + 1;
}

bool IsDriveRoot(const std::string& p) { return p.size() == 3 && p[1] == ':'; }

}  // namespace

void AddPathSpec(TRAPathArray& array, const std::string& spec, IncludePathKind kind) {
  TRAPathItem item;
  item.Init();
  std::string p = spec;
  // Forward slashes are turned into backslashes first, so every later check looks only for
  // backslashes.
  for (char& c : p)
    if (c == '/') c = '\\';

  if (kind == FRAMEWORK) {
    size_t start = NameStart(p);
    std::string dir = p.substr(0, start), name = p.substr(start);
    // "Lib\Foo,*" gives framework "Foo" with IncludeSubDir and, after the final trim, Path "Lib".
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, ",*") == 0) {
      name.resize(name.size() - 2);
      item.IncludeSubDir = true;
    } else if (name.size() >= 4 && name.compare(name.size() - 4, 4, ",*.*") == 0) {
      name.resize(name.size() - 4);
      item.IncludeSubDir = true;
    }
    item.MaskOrFramework = name;
    item.Path = dir;
  } else {
    size_t star = p.find('*');
    // With no star, or a star in first place such as "*.h", the spec is taken as a directory plus
    // a plain name.
    if (star == std::string::npos || star == 0) {
      if (!p.empty() && p.back() == '\\') {
        item.Path = p;
        item.MaskOrFramework.assign(1, '*');  // (a string literal here trips a false -Wrestrict in GCC 12)
      } else {
        size_t start = NameStart(p);
        item.Path = p.substr(0, start);
        item.MaskOrFramework = p.substr(start);
      }
    } else {
      std::string trimmed = p;
      if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
      std::string name = trimmed.substr(NameStart(trimmed));
      std::string dir = p.substr(0, NameStart(p));
      // "src\**\*.c" gives Path "src", mask "*.c" and IncludeSubDir.
      if (dir.size() >= 3 && dir.compare(dir.size() - 3, 3, "**\\") == 0) {
        item.IncludeSubDir = true;
        dir.resize(dir.size() - 3);
      } else if (name == "**") {
        item.IncludeSubDir = true;
        name.clear();
      }
      item.MaskOrFramework = (name.empty() || name == "*" || name == "*.*") ? std::string("*") : name;
      item.Path = dir;
    }
  }
  // One trailing backslash goes, except from "\" alone or a drive root such as "C:\".
  if (item.Path.size() != 1 && !IsDriveRoot(item.Path) && !item.Path.empty() && item.Path.back() == '\\')
    item.Path.pop_back();
  array.push_back(item);
}
