// The framework part of the download walk: a bundle's main file (through
// the link file when it is a link on the server), libraries, sibling main
// files and headers, then its nested frameworks.
#include <memory>
#include <stdexcept>
#include <vector>

#include "client/DownloadWalk.h"
#include "client/RAListing.h"
#include "client/RAPaths.h"
#include "client/RATransferCallBacks.h"
#include "common/FileMask.h"
#include "common/Text.h"
#include "platform/FileSystem.h"
#include "proxy/RAClientProxy.h"

using json = nlohmann::json;

namespace {

// The attribute ListFiles is given when the nested Frameworks folder is listed.
constexpr int32_t kListDirs = 16;

// The relative path from directory fromDir to the file to (both absolute,
// local form).
std::string RelativeLocalPath(const std::string& fromDir, const std::string& to) {
  // Example: fromDir "C:\a\b\" and to "C:\a\c\x.dylib" share "C:" and "a", giving "..\c\x.dylib".
  // The common + 1 bound keeps the file name out of the shared part, and empty parts of fromDir
  // add no "..".
  const char sep = ra::kLocalStyle.Separator;
  std::vector<std::string> from = text::Split(ra::ExcludeTrailingSeparator(fromDir), sep);
  std::vector<std::string> target = text::Split(to, sep);
  size_t common = 0;
  while (common < from.size() && common + 1 < target.size() && from[common] == target[common]) ++common;
  std::string result;
  for (size_t i = common; i < from.size(); ++i)
    if (!from[i].empty()) result += std::string("..") + sep;
  for (size_t i = common; i < target.size(); ++i) result += target[i] + (i + 1 < target.size() ? std::string(1, sep) : "");
  return result;
}

// The link file: the relative path in UTF-8 with a byte-order mark, no line end.
void WriteLinkFile(const std::string& path, const std::string& content) {
  std::string error;
  // A failed CreateDirs is tolerated when the folder exists anyway.
  if (!platform::CreateDirs(ra::DirPart(path, ra::kLocalStyle), &error) &&
      !platform::DirExists(ra::DirPart(path, ra::kLocalStyle)))
    throw std::runtime_error(error);
  auto file = platform::TFileStream::Open(ra::MakeExtendedPath(path), platform::OpenMode::Create, &error);
  if (!file) throw std::runtime_error(error);
  const std::string bytes = "\xEF\xBB\xBF" + content;
  // A short write raises with the stream's own error text.
  if (file->Write(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
    throw std::runtime_error(file->LastError());
}

}  // namespace

void TDownloadWalk::WriteMainLink(const std::string& main, const std::string& target, bool stub) {
  std::string error, linkFile, targetLocal;
  // The server's target is checked before it becomes any local path.
  if (!ra::CheckLinkTarget(target, &error)) throw std::runtime_error(error);
  const std::string sysRoot = FSetup.SysRoot();
  if (!ra::ToSysRootPath(sysRoot, FSetup.SDKPath, ra::MapDrivePath(main), &linkFile, &error) ||
      !ra::ToSysRootPath(sysRoot, FSetup.SDKPath, ra::MapDrivePath(target), &targetLocal, &error))
    throw std::runtime_error(error);
  // For a stub, main ends in the ".tbd" that Framework appended; those four characters are cut, so
  // "Foo.tbd" gives the link file "Foo.lnk".
  if (stub) linkFile.resize(linkFile.size() - 4);
  linkFile += ".lnk";
  targetLocal = ra::TbdToLocalName(targetLocal, true);
  // The link holds the target's path relative to the link file's own folder.
  WriteLinkFile(linkFile, RelativeLocalPath(ra::DirPart(linkFile, ra::kLocalStyle), targetLocal));
}

bool TDownloadWalk::Framework(const std::string& framework, const std::string& name,
                              const IFileIterationRef& filter) {
  const std::string headers = framework + "\\Headers";
  std::string main = framework + "\\" + name;
  std::string target;
  bool stub = false;
  // The main file is probed by its bare name first, then with ".tbd" appended; stub records that
  // only the second was found.
  bool found = FProxy.GetSymLinkTargetPath(main, target);
  if (!found) {
    main += ".tbd";
    found = FProxy.GetSymLinkTargetPath(main, target);
    stub = found;
  }
  if (!found) {
    // With neither found, only the Headers folder is walked and the framework counts as done.
    Directory(std::string(), headers, true, filter, nullptr);
    return true;
  }
  if (target != main) {
    WriteMainLink(main, target, stub);
    // From here on the target stands for the main file.
    main = target;
  }

  int32_t date = 0, time = 0, attr = 0;
  int64_t size = 0;
  bool translation = false;
  // probe is a copy, so whatever FileExists does with its path argument leaves main as it was.
  std::string probe = main;
  if (!FProxy.FileExists(probe, date, time, size, attr, translation)) {
    FError.Set(text::Format("File does not exist: %s", main.c_str()), errcause::kFileMissing);
    return false;
  }
  if (!PlacedFile(std::string(), TRemoteFile{ra::NormalizePath(main), TTimeStamp{date, time}, size, translation},
                  true))
    return false;

  // Libraries is walked, through its target, only when the server reports it as a link. The
  // results of the Directory calls are not checked; only the main file and the nested frameworks
  // can fail the walk.
  std::string libraries;
  if (FProxy.GetSymLinkTargetPath(framework + "\\Libraries", libraries))
    Directory(std::string(), libraries, true, filter, nullptr);
  // A stub's siblings are the framework folder's *.tbd files, through
  // TFrameworkFileIterationAdapter given the main file's name, else its *.dylib files; its
  // sub-folders are not walked here.
  if (stub)
    Directory(std::string(), framework, false, std::make_shared<TFrameworkFileIterationAdapter>(name + ".tbd", filter),
              json::array({"*.tbd"}));
  else
    Directory(std::string(), framework, false, filter, json::array({"*.dylib"}));
  Directory(std::string(), headers, true, filter, nullptr);
  return NestedFrameworks(framework, filter);
}

bool TDownloadWalk::NestedFrameworks(const std::string& framework, const IFileIterationRef& filter) {
  std::string error;
  json answer = FProxy.ListFiles(framework + "\\Frameworks", kListDirs, false);
  ra::TRemoteListing nested;
  // A missing or malformed Frameworks listing means no nested frameworks, not a failure.
  if (answer.is_null() || !ra::ParseRemoteListing(answer, false, &nested, &error)) return true;
  for (const ra::TRemoteEntry& entry : nested.Entries) {
    // Entries the listing refused and names not matching *.framework are skipped.
    if (!entry.Refused.empty() || !MatchesMask(entry.Name, "*.framework")) continue;
    int32_t flags = 0;
    const int32_t code = filter ? filter->Accept(nested.Dir, entry.Name, true, flags) : acceptcode::kTake;
    // Searching from index 1 needs a base name before ".framework": "Sub.framework" gives "Sub",
    // while ".framework" alone is skipped.
    const size_t at = entry.Name.find(".framework", 1);
    if (code != acceptcode::kTake || at == std::string::npos) continue;
    // Each nested framework is walked in full, recursively; the first failure stops the rest.
    if (!Framework(ra::NormalizeDir(nested.Dir) + entry.Name, entry.Name.substr(0, at), filter)) return false;
  }
  return true;
}
