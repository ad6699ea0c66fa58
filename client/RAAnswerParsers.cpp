/*
 * Turns server answers, JSON arrays of strings, into SDK, device, provisioning profile and file
 * records. Each parser walks its array with a TAnswerReader in a fixed element order. The reader
 * keeps only the first fault, and Finish then clears the result and hands out that message, so a
 * caller gets either every record or none.
 */
#include "client/RAAnswerParsers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/Text.h"
#include "common/TimeStamp.h"

namespace ra {

using nlohmann::json;

bool ParseInt32(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no leading '+', so it is skipped here; "+" alone, trailing characters and
  // values beyond int32 fail: "+42" gives 42, "42x" fails.
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, *value);
  return ec == std::errc() && ptr == last && first != last;
}

bool ParseDecimal(const std::string& text, double* value) {
  // A comma is taken as the decimal point, so "3,5" gives 3.5; the fixed format stops at an
  // exponent, so "1e5" fails, and isfinite rejects infinities and NaN.
  std::string t = text;
  for (char& c : t)
    if (c == ',') c = '.';
  if (t.empty()) return false;
  const char* first = t.data();
  const char* last = first + t.size();
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, *value, std::chars_format::fixed);
  return ec == std::errc() && ptr == last && first != last && std::isfinite(*value);
}

namespace {

// Sequential reader over a JSON array of strings, with the checks every
// answer needs. The first fault is kept; later reads return defaults.
class TAnswerReader {
 public:
  // FEnd may lie before the array's end, leaving trailing elements to another reader; the answer
  // is held by reference and must outlive the reader.
  TAnswerReader(const json& answer, size_t end, const char* what) : FAnswer(answer), FEnd(end), FWhat(what) {}

  size_t Pos() const { return FPos; }
  void SkipTo(size_t pos) { FPos = pos; }
  size_t Left() const { return FPos < FEnd ? FEnd - FPos : 0; }
  bool Ok() const { return FError.empty(); }
  const std::string& Error() const { return FError; }

  std::string Text() {
    // After a fault every read returns a default and the position no longer moves.
    if (!Ok()) return {};
    if (FPos >= FEnd) return Fail("too few elements");
    const json& element = FAnswer[FPos];
    // A non-string element fails without being consumed.
    if (!element.is_string()) return Fail(text::Format("element %zu is not a string", FPos));
    ++FPos;
    return element.get<std::string>();
  }

  int32_t Int32() {
    // The index is taken before Text advances, so the message names the element itself.
    size_t at = FPos;
    std::string t = Text();
    int32_t value = 0;
    if (Ok() && !ParseInt32(t, &value)) Fail(text::Format("element %zu is not a number: %s", at, t.c_str()));
    return value;
  }

  double Decimal() {
    size_t at = FPos;
    std::string t = Text();
    double value = 0;
    if (Ok() && !ParseDecimal(t, &value)) Fail(text::Format("element %zu is not a number: %s", at, t.c_str()));
    return value;
  }

  int32_t Ordinal(int32_t max) {
    size_t at = FPos;
    int32_t value = Int32();
    // Both ends are allowed: Ordinal(3) takes 0 through 3.
    if (Ok() && (value < 0 || value > max)) Fail(text::Format("element %zu is out of range: %d", at, value));
    return value;
  }

  // A count followed by that many strings.
  std::vector<std::string> CountedList() {
    size_t at = FPos;
    int32_t count = Int32();
    std::vector<std::string> items;
    if (!Ok()) return items;
    // The count must fit in the elements left: a count of 3 with 2 left fails before any item is
    // read.
    if (count < 0 || static_cast<size_t>(count) > Left()) {
      Fail(text::Format("count at element %zu exceeds the answer: %d", at, count));
      return items;
    }
    items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count && Ok(); ++i) items.push_back(Text());
    return items;
  }

  std::string Fail(const std::string& why) {
    // Returning an empty string lets Text fail and return in one statement.
    if (FError.empty()) FError = text::Format("Malformed %s answer: %s", FWhat, why.c_str());
    return {};
  }

 private:
  const json& FAnswer;
  size_t FEnd;
  const char* FWhat;
  size_t FPos = 0;
  std::string FError;
};

bool NotAnArray(const char* what, std::string* error) {
  *error = text::Format("Malformed %s answer: not an array", what);
  return false;
}

template <class T>
bool Finish(TAnswerReader& reader, std::vector<T>& parsed, std::vector<T>& result, std::string* error) {
  // On failure result is left empty, even when parsed holds records read before the fault.
  if (!reader.Ok()) {
    *error = reader.Error();
    result.clear();
    return false;
  }
  result = std::move(parsed);
  return true;
}

}  // namespace

bool ParseXcodeSDKs(const json& answer, TRAXcodeSDKInfoArray& result, std::string* error) {
  result.clear();
  const char* what = "SDK list";
  if (!answer.is_array()) return NotAnArray(what, error);
  // The last two elements become every SDK's XcodeVersion and XcodeBuildVersion, read by a
  // separate reader; all before them are groups of seven. With 16 elements, 14 remain and make 2
  // SDKs; 3 elements leave one, an incomplete group.
  size_t count = answer.size();
  if (count < 3) {
    *error = text::Format("Malformed %s answer: too few elements", what);
    return false;
  }
  TAnswerReader tail(answer, count, what);
  tail.SkipTo(count - 2);
  std::string xcodeVersion = tail.Text();
  std::string xcodeBuildVersion = tail.Text();

  TAnswerReader reader(answer, count - 2, what);
  TRAXcodeSDKInfoArray parsed;
  while (reader.Ok() && reader.Pos() < count - 2) {
    if (reader.Left() < 7) {
      reader.Fail("incomplete SDK group");
      break;
    }
    TRAXcodeSDKInfo sdk;
    sdk.Name = reader.Text();
    sdk.DisplayName = reader.Text();
    sdk.Platform = static_cast<XcodePlatform>(reader.Ordinal(pLinux));
    sdk.Path = reader.Text();
    reader.Text();  // the group's own version is not kept
    sdk.ProductVersion = reader.Text();
    sdk.BuildVersion = reader.Text();
    sdk.XcodeVersion = xcodeVersion;
    sdk.XcodeBuildVersion = xcodeBuildVersion;
    sdk.Version = sdk.ProductVersion;
    parsed.push_back(std::move(sdk));
  }
  // A fault in the two trailing elements is moved into the main reader so Finish reports it.
  if (!tail.Ok()) reader.Fail(tail.Error());
  return Finish(reader, parsed, result, error);
}

bool ParseDevices(const json& answer, TRADeviceInfoArray& result, std::string* error) {
  result.clear();
  const char* what = "device list";
  if (!answer.is_array()) return NotAnArray(what, error);
  TAnswerReader reader(answer, answer.size(), what);
  TRADeviceInfoArray parsed;
  while (reader.Ok() && reader.Left() > 0) {
    // Each device takes exactly ten elements; Connected and Online hold only for the exact text
    // "true".
    if (reader.Left() < 10) {
      reader.Fail("incomplete device entry");
      break;
    }
    TRADeviceInfo device;
    device.Kind = static_cast<DeviceType>(reader.Ordinal(dtSimulator));
    device.Name = reader.Text();
    device.Target = reader.Text();
    device.Id = reader.Text();
    device.Connected = reader.Text() == "true";
    device.Online = reader.Text() == "true";
    device.Height = reader.Int32();
    device.Width = reader.Int32();
    device.Density = reader.Int32();
    device.DiagonalSize = reader.Decimal();
    parsed.push_back(std::move(device));
  }
  return Finish(reader, parsed, result, error);
}

bool ParseProvisionProfiles(const json& answer, TRAProvisionProfileInfoArray& result, std::string* error) {
  result.clear();
  const char* what = "provisioning profile list";
  if (!answer.is_array()) return NotAnArray(what, error);
  TAnswerReader reader(answer, answer.size(), what);
  TRAProvisionProfileInfoArray parsed;
  while (reader.Ok() && reader.Left() > 0) {
    // Ten is the least a profile can take, with all four counted lists empty: five texts, four
    // counts and one text.
    if (reader.Left() < 10) {
      reader.Fail("incomplete profile entry");
      break;
    }
    TRAProvisionProfileInfo profile;
    profile.Name = reader.Text();
    profile.Path = reader.Text();
    profile.TeamID = reader.Text();
    profile.TeamName = reader.Text();
    profile.UUID = reader.Text();
    profile.Devices = reader.CountedList();
    profile.Certificates = reader.CountedList();
    profile.Entitlements.AppIdentifier = reader.Text();
    profile.Entitlements.KeychainAccess = reader.CountedList();
    profile.Entitlements.ExtraKeyValues = reader.CountedList();
    parsed.push_back(std::move(profile));
  }
  return Finish(reader, parsed, result, error);
}

bool ParseFileList(const json& answer, bool includesTimeStamp, TRAFileInfoArray& result, std::string* error) {
  result.clear();
  const char* what = "file list";
  if (!answer.is_array()) return NotAnArray(what, error);
  TAnswerReader reader(answer, answer.size(), what);
  TRAFileInfoArray parsed;
  // An empty array is a valid, empty listing.
  if (reader.Left() == 0) return Finish(reader, parsed, result, error);
  TRAFileInfo dir;
  // The first element is the folder's name and becomes the first record.
  dir.Name = reader.Text();
  parsed.push_back(std::move(dir));
  // Each file takes two elements (name, attributes), or five with the date, time and size.
  const size_t stride = includesTimeStamp ? 5 : 2;
  while (reader.Ok() && reader.Left() > 0) {
    if (reader.Left() < stride) {
      reader.Fail("incomplete file entry");
      break;
    }
    TRAFileInfo file;
    file.Name = reader.Text();
    file.Attr = reader.Int32();
    if (includesTimeStamp) {
      TTimeStamp ts;
      size_t at = reader.Pos();
      ts.Date = reader.Int32();
      ts.Time = reader.Int32();
      // Date and time both 0 mean no time stamp and give Date 0; any other pair must be a valid
      // time stamp.
      bool unset = ts.Date == 0 && ts.Time == 0;
      if (reader.Ok() && !unset && !IsValidTimeStamp(ts))
        reader.Fail(text::Format("element %zu is not a valid time stamp", at));
      file.Date = reader.Ok() && !unset ? TimeStampToDateTime(ts) : 0;
      file.Size = reader.Int32();
    }
    parsed.push_back(std::move(file));
  }
  return Finish(reader, parsed, result, error);
}

}  // namespace ra
