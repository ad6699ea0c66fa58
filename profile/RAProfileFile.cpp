// Reading and writing the .profile file: an MSBuild-style XML document shared
// with the IDE.
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <pugixml.hpp>

#include "common/PathNames.h"
#include "common/Text.h"
#include "credentials/RACredentials.h"
#include "platform/FileSystem.h"
#include "profile/RAClientProfile.h"

namespace {

using Profile = TRAClientProfile;

// The namespace written as the root's xmlns; reading does not check it, only that the root is
// named Project.
constexpr const char* kMSBuildNamespace = "http://schemas.microsoft.com/developer/msbuild/2003";
// A path ending with this name counts as no profile: ReadProfileSettings returns true without
// opening it.
constexpr const char* kDummyProfileFile = "@vld_@@dummy_@@@profile_name.profile";
// A profile is a few kilobytes; anything far larger is not one.
constexpr int64_t kMaxProfileSize = 16 * 1024 * 1024;

// A read failure, caught at the boundary of ReadProfileSettings.
struct ReadError {
  // Thrown inside the reading helpers; ReadProfileSettings turns it into a false result, so the
  // message itself is never reported.
  std::string message;
};

// --- The scalar properties, in the order they are written ---

struct Property {
  // The XML element name, compared case-sensitively when reading.
  const char* name;
  // Only platform, host and port set this, so those three appear in every written file even when
  // empty.
  bool always;  // written even when not set
  // get and set convert between the profile's accessors and element text; the reader calls set
  // only with non-empty text.
  std::function<std::string(Profile&)> get;
  std::function<void(Profile&, const std::string&)> set;
};

// A whole decimal number; -1 when the text is not one or out of range.
int32_t PortValue(const std::string& text) {
  // Without this check, empty text would parse as 0, since strtoll leaves end at the terminator.
  if (text.empty()) return -1;
  // Cleared so that an ERANGE seen below comes from this call alone.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be consumed and fit in 32 bits, so "80x" and "99999999999" both give -1.
  if (*end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return -1;
  // strtoll skips leading whitespace, so the first character is checked separately: " 80" gives -1
  // while "+80" gives 80.
  if (!(text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9'))) return -1;
  return static_cast<int32_t>(value);
}

using TextGetter = const std::string& (Profile::*)() const;
using TextSetter = void (Profile::*)(const std::string&);

// A text property with its accessor pair, written only when set.
Property TextProperty(const char* element, TextGetter get, TextSetter set) {
  // The member pointers are captured by value, so each lambda calls the accessor named here;
  // always is false, so empty text is left out when writing.
  return {element, false, [get](Profile& p) { return (p.*get)(); },
          [set](Profile& p, const std::string& v) { (p.*set)(v); }};
}

// Built once, on the first call, as a function-local static; the order of entries is the order of
// elements in a written PropertyGroup.
const std::vector<Property>& Properties() {
  static const std::vector<Property> properties = {
      {"Profile_platform", true, [](Profile& p) { return p.GetPlatform(); },
       [](Profile& p, const std::string& v) { p.SetPlatform(v); }},
      {"Profile_host", true, [](Profile& p) { return p.GetHost(); },
       [](Profile& p, const std::string& v) { p.SetHost(v); }},
      {"Profile_port", true, [](Profile& p) { return std::to_string(p.GetPort()); },
       [](Profile& p, const std::string& v) { p.SetPort(PortValue(v)); }},
      TextProperty("Profile_sdkname", &Profile::GetSDKName, &Profile::SetSDKName),
      TextProperty("Profile_displayname", &Profile::GetDisplayName, &Profile::SetDisplayName),
      TextProperty("Profile_version", &Profile::GetVersion, &Profile::SetVersion),
      TextProperty("Profile_DTPlatformBuild", &Profile::GetBuildVersion, &Profile::SetBuildVersion),
      TextProperty("Profile_DTXcodeBuild", &Profile::GetXCodeBuildVersion, &Profile::SetXCodeBuildVersion),
      {"Profile_sysroot", false, [](Profile& p) { return p.GetSysRoot(false); },
       [](Profile& p, const std::string& v) { p.SetSysRoot(v); }},
      TextProperty("Profile_remotepath", &Profile::GetRemotePath, &Profile::SetRemotePath),
      // Read back as well, so that a save keeps what the IDE wrote.
      TextProperty("Profile_frameworkroot", &Profile::GetFrameworkRoot, &Profile::SetFrameworkRoot),
      TextProperty("Profile_includepath", &Profile::GetIncludePath, &Profile::SetIncludePath),
      TextProperty("Profile_librarypath", &Profile::GetLibraryPath, &Profile::SetLibraryPath),
      TextProperty("Profile_startupobj", &Profile::GetStartupObj, &Profile::SetStartupObj),
      TextProperty("Profile_endcodeobj", &Profile::GetEndCodeObj, &Profile::SetEndCodeObj),
      TextProperty("Profile_startupobjS", &Profile::GetStartupObjS, &Profile::SetStartupObjS),
      TextProperty("Profile_endcodeobjS", &Profile::GetEndCodeObjS, &Profile::SetEndCodeObjS),
      TextProperty("NDKArmLinuxAndroidFile", &Profile::GetNDKArmLinuxAndroidFile, &Profile::SetNDKArmLinuxAndroidFile),
      TextProperty("NDKArmLinuxAndroidStripFile", &Profile::GetNDKArmLinuxAndroidStripFile,
                   &Profile::SetNDKArmLinuxAndroidStripFile),
      TextProperty("NDKApiPath", &Profile::GetNDKApiPath, &Profile::SetNDKApiPath),
      TextProperty("NDKBasePath", &Profile::GetNDKBasePath, &Profile::SetNDKBasePath),
      TextProperty("NDKGdbServerPath", &Profile::GetNDKGdbServerPath, &Profile::SetNDKGdbServerPath),
      TextProperty("SDKZipAlignPath", &Profile::GetSDKZipAlignPath, &Profile::SetSDKZipAlignPath),
      TextProperty("SDKAndroidPath", &Profile::GetSDKAndroidPath, &Profile::SetSDKAndroidPath),
      TextProperty("SDKAdbPath", &Profile::GetSDKAdbPath, &Profile::SetSDKAdbPath),
      TextProperty("SDKAaptPath", &Profile::GetSDKAaptPath, &Profile::SetSDKAaptPath),
      TextProperty("SDKApiLevelPath", &Profile::GetSDKApiLevelPath, &Profile::SetSDKApiLevelPath),
      TextProperty("JDKPath", &Profile::GetJDKPath, &Profile::SetJDKPath),
      TextProperty("JDKJarsignerPath", &Profile::GetJDKJarsignerPath, &Profile::SetJDKJarsignerPath),
      TextProperty("JDKKeyToolPath", &Profile::GetJDKKeyToolPath, &Profile::SetJDKKeyToolPath),
      TextProperty("OrloNDKLibraryPath", &Profile::GetOrloNDKLibraryPath, &Profile::SetOrloNDKLibraryPath),
      TextProperty("CobaltNDKLibraryPath", &Profile::GetCobaltNDKLibraryPath, &Profile::SetCobaltNDKLibraryPath),
      TextProperty("GnuSTLVersion", &Profile::GetGnuSTLVersion, &Profile::SetGnuSTLVersion),
      TextProperty("SDKBasePath", &Profile::GetSDKBasePath, &Profile::SetSDKBasePath),
      TextProperty("MakeAppxPath", &Profile::GetSDKMakeAppxPath, &Profile::SetSDKMakeAppxPath),
      TextProperty("SignToolPath", &Profile::GetSDKSignToolPath, &Profile::SetSDKSignToolPath),
      TextProperty("MakeCertPath", &Profile::GetSDKMakeCertPath, &Profile::SetSDKMakeCertPath),
      TextProperty("Pvk2pfxPath", &Profile::GetSDKPvk2pfxPath, &Profile::SetSDKPvk2pfxPath),
  };
  return properties;
}

// The credential elements are kept out of the property table: reading hands them to
// SetStoredCredential, and writing emits exactly one of them, chosen from the credential.
constexpr const char* kPasswordElement = "Profile_password";
constexpr const char* kPassFileElement = "Profile_passfile";

// --- The item kinds: element name and child names ---

struct ItemKind {
  // Used as the index into the four-element arrays of ReadProfileSettings, so its value must lie
  // in 0..3.
  IncludePathKind kind;
  const char* element;
  const char* maskChild;    // fills MaskOrFramework
  const char* subDirChild;  // fills IncludeSubDir
  const char* extraChild;   // fills DestDir, or Flags for frameworks
};

// Items are written kind by kind in this order, all OTHER_PATH items first; reading picks the kind
// from the element name, whatever order the file uses.
constexpr ItemKind kItemKinds[] = {
    {OTHER_PATH, "Profile", "FileMask", "SubDirs", "DestDir"},
    {INCLUDE_PATH, "ProfileInclude", "FileMask", "SubDirs", "DestDir"},
    {LIBRARY_PATH, "ProfileLibrary", "FileMask", "SubDirs", "DestDir"},
    {FRAMEWORK, "ProfileFramework", "Name", "AllFiles", "Flags"},
};

// --- Reading ---

bool SameName(const pugi::xml_node& node, const char* name) {
  // Text, comments and other node types never match, whatever their name.
  return node.type() == pugi::node_element && std::string(node.name()) == name;
}

// The text of an element read for its value: its text and CDATA children.
// An element holding elements has no such value.
std::string ValueOf(const pugi::xml_node& element) {
  std::string value;
  for (pugi::xml_node child : element.children()) {
    // A nested element fails the whole read instead of being skipped.
    if (child.type() == pugi::node_element)
      throw ReadError{std::string("Element '") + element.name() + "' holds elements where text is expected"};
    // Text and CDATA pieces are joined in document order, so "a<![CDATA[b]]>c" reads as "abc";
    // other node kinds add nothing.
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) value += child.value();
  }
  return value;
}

// "True" and "False" in any letter case, or a number (0 is false).
bool BooleanValue(const std::string& text) {
  if (text::SameText(text, "True")) return true;
  if (text::SameText(text, "False")) return false;
  char* end = nullptr;
  double number = std::strtod(text.c_str(), &end);
  // Together these require the whole text to be consumed, at least one digit, and only sign,
  // point, digit or exponent characters: "1" and "2.5e0" are true and "0.0" is false, while "", "
  // 1", "0x1" and "inf" are refused.
  const bool numeric = !text.empty() && *end == '\0' && text.find_first_of("0123456789") != std::string::npos &&
                       text.find_first_not_of("+-.0123456789eE") == std::string::npos;
  if (!numeric) throw ReadError{"'" + text + "' is not a valid Boolean value"};
  return number != 0;
}

// Elements missing from the table are ignored. An element that appears twice is applied twice, so
// its last non-empty value wins, and an empty value never overwrites what the profile already
// holds.
void ReadPropertyGroup(Profile& profile, const pugi::xml_node& group) {
  for (pugi::xml_node node : group.children()) {
    if (node.type() != pugi::node_element) continue;
    const std::string name = node.name();
    if (name == kPasswordElement || name == kPassFileElement) {
      std::string value = ValueOf(node);
      // The flag tells SetStoredCredential whether the text came from Profile_password rather than
      // Profile_passfile.
      if (!value.empty()) profile.SetStoredCredential(value, name == kPasswordElement);
      continue;
    }
    // The break stops at the first table entry with this name.
    for (const Property& property : Properties()) {
      if (name != property.name) continue;
      std::string value = ValueOf(node);
      if (!value.empty()) property.set(profile, value);
      break;
    }
  }
}

// Items without an Include attribute are skipped entirely; the attribute value becomes Path, and
// unknown child elements are ignored.
void ReadItem(const ItemKind& kind, const pugi::xml_node& element, TRAPathArray& array) {
  pugi::xml_attribute include = element.attribute("Include");
  if (!include) return;
  TRAPathItem item;
  // Init supplies the defaults that empty or absent children leave in place.
  item.Init();
  item.Path = include.value();
  array.push_back(item);
  // Filled in place, so a failing child leaves the fields read before it.
  TRAPathItem& entry = array.back();
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string value = ValueOf(child);
    if (value.empty()) continue;
    const std::string name = child.name();
    // Children are matched by the kind's own names: a ProfileFramework's Flags child fills Flags,
    // while a Profile's DestDir child fills DestDir.
    if (name == kind.maskChild) entry.MaskOrFramework = value;
    else if (name == kind.subDirChild) entry.IncludeSubDir = BooleanValue(value);
    else if (name == kind.extraChild) (kind.kind == FRAMEWORK ? entry.Flags : entry.DestDir) = value;
  }
}

// Every child is compared with the four item names and anything else is ignored; arrays is indexed
// by the kind's value.
void ReadItemGroup(const pugi::xml_node& group, TRAPathArray arrays[4]) {
  for (pugi::xml_node node : group.children()) {
    for (const ItemKind& kind : kItemKinds) {
      if (SameName(node, kind.element)) {
        ReadItem(kind, node, arrays[kind.kind]);
        break;
      }
    }
  }
}

// The file's bytes, refused when larger than any profile.
std::string ReadFileBytes(const std::string& path) {
  std::string error;
  std::unique_ptr<platform::TFileStream> file = platform::TFileStream::Open(path, platform::OpenMode::Read, &error);
  if (!file) throw ReadError{error};
  int64_t size = file->GetSize();
  // Checked before allocating, so an oversized file never gets a buffer of its size; the limit is
  // 16,777,216 bytes.
  if (size > kMaxProfileSize) throw ReadError{"File is too large for a profile: " + path};
  std::string bytes(static_cast<size_t>(size), '\0');
  int64_t got = 0;
  // A single Read may return fewer bytes than asked, so reading loops; a zero return ends early,
  // and the resize below trims the buffer to what was actually read.
  while (got < size) {
    int64_t n = file->Read(bytes.data() + got, size - got);
    if (n < 0) throw ReadError{file->LastError()};
    if (n == 0) break;
    got += n;
  }
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

// Parses a whole, well-formed document with one root element. Parsed as a
// fragment so that text outside the root shows and is refused; document type
// declarations are refused too: entity definitions have no place in a profile.
void ParseDocument(const std::string& bytes, pugi::xml_document& doc) {
  pugi::xml_parse_result result =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single | pugi::parse_fragment);
  if (!result) throw ReadError{std::string("Not a valid XML document: ") + result.description()};
  // Only input that pugixml took as UTF-8 is checked here, against the raw bytes; other encodings
  // are converted by pugixml itself.
  if (result.encoding == pugi::encoding_utf8 && !text::IsValidUtf8(bytes))
    throw ReadError{"Not a valid XML document: invalid UTF-8"};
  int elements = 0;
  for (pugi::xml_node node : doc.children()) {
    switch (node.type()) {
      case pugi::node_element: ++elements; break;
      case pugi::node_doctype: throw ReadError{"Document type declarations are not allowed"};
      case pugi::node_pcdata:
      case pugi::node_cdata: throw ReadError{"Not a valid XML document: text outside the root element"};
      default: break;
    }
  }
  // Counting catches both an empty document and two sibling roots, because a fragment parse
  // accepts both.
  if (elements != 1) throw ReadError{"Not a valid XML document: it needs exactly one root element"};
}

// --- Writing ---

// Collects pugixml's output (a profile is a few kilobytes).
class TextWriter : public pugi::xml_writer {
 public:
  // pugixml may call write many times during one save; each piece is appended in order.
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

void AddText(pugi::xml_node parent, const char* name, const std::string& value) {
  // pugixml escapes markup characters on save, so any value is stored as text.
  parent.append_child(name).text().set(value.c_str());
}

void BuildDocument(Profile& profile, pugi::xml_document& doc) {
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node root = doc.append_child("Project");
  root.append_attribute("xmlns") = kMSBuildNamespace;
  root.append_attribute("DefaultTargets") = "";

  pugi::xml_node group = root.append_child("PropertyGroup");
  for (const Property& property : Properties()) {
    std::string value = property.get(profile);
    // For example, an unset display name is left out, while an empty host is still written as an
    // empty Profile_host element.
    if (property.always || !value.empty()) AddText(group, property.name, value);
  }
  const TRACredential credential = profile.GetCredential();
  // A pass file path is written unchanged; a password is always written encrypted, going through
  // EncryptPassword only when it is not already encrypted.
  if (!credential.IsPassword)
    AddText(group, kPassFileElement, credential.PasswordOrPassFile);
  else if (credential.IsEncrypted)
    AddText(group, kPasswordElement, credential.PasswordOrPassFile);
  else
    AddText(group, kPasswordElement, EncryptPassword(credential.PasswordOrPassFile));

  // With no include paths the ItemGroup is left out altogether.
  if (!profile.HasIncludePaths()) return;
  pugi::xml_node items = root.append_child("ItemGroup");
  for (const ItemKind& kind : kItemKinds) {
    for (const TRAPathItem& entry : profile.GetIncludePaths(kind.kind)) {
      pugi::xml_node item = items.append_child(kind.element);
      item.append_attribute("Include") = entry.Path.c_str();
      AddText(item, kind.maskChild, entry.MaskOrFramework);
      // The mask and SubDirs (as True or False) are written even when empty or false; DestDir or
      // Flags only when non-empty, matching the reader, which skips empty children.
      AddText(item, kind.subDirChild, entry.IncludeSubDir ? "True" : "False");
      const std::string& extra = kind.kind == FRAMEWORK ? entry.Flags : entry.DestDir;
      if (!extra.empty()) AddText(item, kind.extraChild, extra);
    }
  }
}

// Writes the document owner-only, replacing the target in one step, so a
// failure leaves any old file as it was (the stored digest alone logs in).
bool WriteDocument(const pugi::xml_document& doc, const std::string& path) {
  const std::string dir = DirectoryDroppingSeparator(path);
  // Missing parent directories are created first; if that fails, false is returned before anything
  // is written.
  if (!dir.empty() && !platform::DirExists(dir) && !platform::CreateDirs(dir, nullptr)) return false;
  TextWriter writer;
  // Saved to memory first, with two-space indentation, so the file is written in a single call.
  doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
  return platform::WriteOwnerOnlyFile(path, writer.text, nullptr);
}

}  // namespace

// Reads into this profile in place: scalar properties are set as their elements are met, while
// item lists collect in local arrays and are installed only after parsing stops.
bool TRAClientProfile::ReadProfileSettings(const str& FileName) {
  const std::string path = FileName.empty() ? GetProfilePath() : FileName;
  // A dummy or absent file counts as success and leaves every setting, include paths included,
  // untouched.
  if (text::EndsWith(path, kDummyProfileFile) || !platform::FileExists(path)) return true;

  TRAPathArray arrays[4];
  bool ok = true;
  try {
    pugi::xml_document doc;
    ParseDocument(ReadFileBytes(path), doc);
    pugi::xml_node root = doc.document_element();
    // A root with another name is accepted but contributes nothing, so the include paths end up
    // empty and the result is true.
    if (std::string(root.name()) == "Project") {
      for (pugi::xml_node node : root.children()) {
        if (SameName(node, "PropertyGroup")) ReadPropertyGroup(*this, node);
        else if (SameName(node, "ItemGroup")) ReadItemGroup(node, arrays);
      }
    }
  } catch (const ReadError&) {
    // Scalar properties set before the failure stay set.
    ok = false;
  } catch (const std::exception&) {
    ok = false;
  }
  // Runs after a failure too, so the include paths become whatever was read before the error,
  // possibly none.
  for (IncludePathKind kind : kAllIncludePathKinds) SetIncludePaths(arrays[kind], kind);
  return ok;
}

bool TRAClientProfile::SaveProfileSettings(const str& FileName) {
  // The same default as reading, so an empty name saves to the very file that an empty name reads.
  const std::string path = FileName.empty() ? GetProfilePath() : FileName;
  try {
    pugi::xml_document doc;
    BuildDocument(*this, doc);
    return WriteDocument(doc, path);
  } catch (const std::exception&) {
    // Exceptions from building or writing become false.
    return false;
  }
}
