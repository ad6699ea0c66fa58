/*
 * Turns the server's listing array into a TRemoteListing and checks link targets.
 * ParseRemoteListing clears the output first and treats null or an empty array as an empty
 * listing. It then reads the directory name and walks the entries in fixed groups of fields,
 * reading each number with ReadInt under a range. A malformed field ends the parse with an error
 * quoting the value through Shown, while an unusable name only marks its entry through
 * CheckRemoteName.
 */
#include "client/RAListing.h"

#include <charconv>
#include <limits>

#include "client/RAPaths.h"
#include "common/Text.h"

namespace ra {
namespace {

// A decimal field, as a string (the protocol's form) or a number.
bool ReadInt(const nlohmann::json& value, int64_t min, int64_t max, int64_t* out) {
  int64_t v = 0;
  if (value.is_number_integer()) {
    // Reading a value above INT64_MAX as int64_t would wrap it negative, so an unsigned value over
    // max is rejected first.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(max)) return false;
    v = value.get<int64_t>();
  } else if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    // The whole text must be the number: "12x" stops ptr before end and fails. from_chars takes a
    // leading minus but no plus sign or spaces.
    if (ec != std::errc() || ptr != end || s.empty()) return false;
  } else {
    return false;
  }
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

std::string Shown(const nlohmann::json& value) {
  std::string s = value.is_string() ? value.get<std::string>() : value.dump();
  // Quoted values are cut at 200 characters so an error text stays short.
  if (s.size() > 200) s = s.substr(0, 200) + "...";
  return s;
}

bool Fail(std::string* error, const std::string& what) {
  *error = "Invalid listing from server: " + what;
  return false;
}

}  // namespace

bool ParseRemoteListing(const nlohmann::json& answer, bool withTimeStamps, TRemoteListing* listing,
                        std::string* error) {
  listing->Dir.clear();
  listing->Entries.clear();
  // A null answer is an empty listing, not an error.
  if (answer.is_null()) return true;
  if (!answer.is_array()) return Fail(error, "not an array");
  if (answer.empty()) return true;
  if (!answer[0].is_string()) return Fail(error, "no directory name");
  listing->Dir = answer[0].get<std::string>();
  const size_t fields = withTimeStamps ? 6 : 2;
  // Example with time stamps: 13 elements leave 12 values, two whole entries, but 12 elements
  // leave 11 and fail. This guarantees the loop's reads up to i + 5 stay inside the array.
  if ((answer.size() - 1) % fields != 0) {
    return Fail(error, text::Format("%zu values do not form whole entries", answer.size() - 1));
  }
  constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
  constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
  // The only negative size allowed is -1.
  constexpr int64_t kUnknownSize = -1;
  listing->Entries.reserve((answer.size() - 1) / fields);
  for (size_t i = 1; i < answer.size(); i += fields) {
    TRemoteEntry entry;
    if (!answer[i].is_string()) return Fail(error, "entry name is not a text: " + Shown(answer[i]));
    entry.Name = answer[i].get<std::string>();
    // A refused name keeps its entry, with the reason in Refused, so the remaining entries stay
    // usable.
    CheckRemoteName(entry.Name, &entry.Refused);
    int64_t attr = 0;
    if (!ReadInt(answer[i + 1], kInt32Min, kInt32Max, &attr)) {
      return Fail(error, text::Format("bad attributes of \"%s\": %s", entry.Name.c_str(), Shown(answer[i + 1]).c_str()));
    }
    entry.Attr = static_cast<int32_t>(attr);
    if (withTimeStamps) {
      int64_t date = 0, time = 0, size = 0;
      if (!ReadInt(answer[i + 2], kInt32Min, kInt32Max, &date) || !ReadInt(answer[i + 3], kInt32Min, kInt32Max, &time)) {
        return Fail(error, text::Format("bad time stamp of \"%s\"", entry.Name.c_str()));
      }
      if (!ReadInt(answer[i + 4], kUnknownSize, std::numeric_limits<int64_t>::max(), &size)) {
        return Fail(error, text::Format("bad size of \"%s\": %s", entry.Name.c_str(), Shown(answer[i + 4]).c_str()));
      }
      // Both parts were range-checked to int32, so these casts cannot truncate.
      entry.Time = TTimeStamp{static_cast<int32_t>(date), static_cast<int32_t>(time)};
      entry.Size = size;
      // Anything but the string "t", including the number or a missing mark, means no translation.
      entry.NeedTranslation = answer[i + 5].is_string() && answer[i + 5].get_ref<const std::string&>() == "t";
    }
    listing->Entries.push_back(std::move(entry));
  }
  return true;
}

bool CheckLinkTarget(const std::string& target, std::string* error) {
  std::string why;
  // An empty target is refused here before the path check sees it.
  if (target.empty()) {
    *error = "Empty link target refused";
    return false;
  }
  if (!CheckRemotePath(target, &why)) {
    *error = "Link target: " + why;
    return false;
  }
  return true;
}

}  // namespace ra
