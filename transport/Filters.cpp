/*
 * Parses, builds and describes communication filters. ParseFilterDescription turns JSON text into
 * an ordered FilterList of ids whose parameters are strings or null. BuildFilterStack passes each
 * id to its setup routine. Those routines fill the cipher lists, the compression settings and the
 * effective list, which DescribeFilters renders back to JSON.
 */
#include "transport/Filters.h"

#include <cstdint>
#include <set>

#include <nlohmann/json.hpp>

#include "credentials/RAPC1Cipher.h"
#include "transport/WireJson.h"

namespace {

constexpr size_t kPC1KeyBytes = 16;
constexpr uint64_t kMaxThreshold = 0x7FFFFFFF;

const char* const kIncompatible =
    ". At this point the server communication is not possible due to this incompatibility.";

std::string RejectedText(const std::string& id, const std::string& name, const std::string& value) {
  return "Filter " + id + " rejected setup parameter " + name + " given value " + value + kIncompatible;
}

class PC1Encoder : public PayloadCipher {
 public:
  explicit PC1Encoder(const std::string& key) : cipher_(key) {}
  void Apply(unsigned char* data, size_t size) override { cipher_.Encrypt(data, size); }

 private:
  TPC1Cipher cipher_;
};

class PC1Decoder : public PayloadCipher {
 public:
  explicit PC1Decoder(const std::string& key) : cipher_(key) {}
  void Apply(unsigned char* data, size_t size) override { cipher_.Decrypt(data, size); }

 private:
  TPC1Cipher cipher_;
};

// Decimal digits only, at most kMaxThreshold.
bool ParseThreshold(const std::string& text, size_t* value) {
  // Ten digits at most means v stays below 10^10 and cannot overflow uint64; the range check then
  // caps the value at kMaxThreshold.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > kMaxThreshold) return false;
  *value = static_cast<size_t>(v);
  return true;
}

bool SetUpZLib(const FilterSpec& spec, FilterStack* stack, std::string* error) {
  size_t threshold = 1024;
  for (const auto& [name, value] : spec.params) {
    // Any parameter other than CompressMoreThan is refused. A null value keeps the default 1024.
    // When the name repeats, the last value wins.
    if (name != "CompressMoreThan" || (value && !ParseThreshold(*value, &threshold))) {
      *error = RejectedText(spec.id, name, value.value_or(""));
      return false;
    }
  }
  stack->compress = true;
  stack->compressMoreThan = threshold;
  // effective always carries the threshold as a string, so the answer shows the value in use even
  // when none or null was given.
  stack->effective.push_back({spec.id, {{"CompressMoreThan", std::to_string(threshold)}}});
  return true;
}

// The key: 1 to 16 bytes, padded with spaces to 16.
bool SetUpPC1(const FilterSpec& spec, FilterStack* stack, std::string* error) {
  std::optional<std::string> key;
  for (const auto& [name, value] : spec.params) {
    if (name != "Key" || (value && (value->empty() || value->size() > kPC1KeyBytes))) {
      *error = RejectedText(spec.id, name, value.value_or(""));
      return false;
    }
    // A null value resets key, so a null or absent Key ends at the needs-Key refusal; with
    // repeated Keys the last one wins.
    key = value;
  }
  if (!key) {
    *error = "Filter " + spec.id + " needs setup parameter Key" + kIncompatible;
    return false;
  }
  // Placement depends on order: if ZLib was set up earlier in the list, the cipher goes into the
  // after lists, otherwise into the before lists. Decoders are inserted at the front so they run
  // in reverse of the encoders.
  if (stack->compress) {
    stack->encodeAfter.push_back(std::make_unique<PC1Encoder>(*key));
    stack->decodeAfter.insert(stack->decodeAfter.begin(), std::make_unique<PC1Decoder>(*key));
  } else {
    stack->encodeBefore.push_back(std::make_unique<PC1Encoder>(*key));
    stack->decodeBefore.insert(stack->decodeBefore.begin(), std::make_unique<PC1Decoder>(*key));
  }
  stack->effective.push_back({spec.id, {{"Key", *key}}});
  return true;
}

}  // namespace

std::string NotRegisteredText(const std::string& id) {
  return "Communication filter " + id +
         " is not registered. Filter class needs to be registered in order to communicate with the server.";
}

std::string DescribeFilters(const FilterList& filters) {
  nlohmann::ordered_json description = nlohmann::ordered_json::object();
  for (const FilterSpec& spec : filters) {
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    // Null parameters are written as JSON null, matching what ParseFilterDescription accepts.
    for (const auto& [name, value] : spec.params) params[name] = value ? nlohmann::ordered_json(*value) : nullptr;
    description[spec.id] = params;
  }
  return description.dump();
}

bool ParseFilterDescription(const std::string& text, FilterList* filters, std::string* error) {
  filters->clear();
  nlohmann::ordered_json description;
  // Text nested deeper than two levels is never parsed, so description stays null and fails the
  // object check below; parse with exceptions off marks other bad text as discarded.
  if (wire::NestingWithin(text.data(), text.data() + text.size(), 2)) {
    description = nlohmann::ordered_json::parse(text, nullptr, false);
  }
  if (description.is_discarded() || !description.is_object()) {
    *error = "The filter description is not a JSON object";
    return false;
  }
  // ordered_json keeps ids in text order, which decides cipher placement and the order SameIds
  // compares.
  for (const auto& [id, params] : description.items()) {
    FilterSpec spec{id, {}};
    if (!params.is_object() && !params.is_null()) {
      *error = "The parameters of filter " + id + " are not an object";
      return false;
    }
    if (params.is_object()) {
      for (const auto& [name, value] : params.items()) {
        if (!value.is_string() && !value.is_null()) {
          *error = RejectedText(id, name, value.dump());
          return false;
        }
        spec.params.emplace_back(name, value.is_string() ? std::optional<std::string>(value.get<std::string>())
                                                         : std::nullopt);
      }
    }
    filters->push_back(std::move(spec));
  }
  return true;
}

bool BuildFilterStack(const FilterList& filters, FilterStack* stack, std::string* error) {
  *stack = FilterStack();
  std::set<std::string> seen;
  for (const FilterSpec& spec : filters) {
    if (!seen.insert(spec.id).second) {
      *error = "Filter " + spec.id + " is described twice" + kIncompatible;
      return false;
    }
    bool ok = false;
    if (spec.id == filter_id::kZLib) {
      ok = SetUpZLib(spec, stack, error);
    } else if (spec.id == filter_id::kPC1) {
      ok = SetUpPC1(spec, stack, error);
    } else {
      *error = NotRegisteredText(spec.id);
    }
    if (!ok) return false;
  }
  return true;
}
