// The transport filters a connection can run: their description (ids with
// text parameters, in order) and the filter objects built from one.
// "ZLibCompression" compresses payloads above a threshold; "PC1" enciphers
// them. Outgoing payloads pass the filters in description order, incoming
// ones in the reverse order.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace filter_id {
inline constexpr const char* kZLib = "ZLibCompression";
inline constexpr const char* kPC1 = "PC1";
}  // namespace filter_id

// One filter as described: its id and parameters (no value: the default).
struct FilterSpec {
  std::string id;
  std::vector<std::pair<std::string, std::optional<std::string>>> params;
};
using FilterList = std::vector<FilterSpec>;

// The JSON description: {"ZLibCompression":{"CompressMoreThan":"1024"},...}.
std::string DescribeFilters(const FilterList& filters);
// Reads a description; false with an error text when it is not one (not an
// object, a filter that is not an object or null, a value that is not text or
// null).
bool ParseFilterDescription(const std::string& text, FilterList* filters, std::string* error);

// A filter that keeps the payload's length (a cipher); one object per
// direction, its state running across payloads.
class PayloadCipher {
 public:
  virtual ~PayloadCipher() = default;
  virtual void Apply(unsigned char* data, size_t size) = 0;
};

// The filters of one connection, ready to run.
struct FilterStack {
  FilterList effective;  // every parameter with the value in use, in order
  bool compress = false;
  size_t compressMoreThan = 1024;
  // Ciphers applied to outgoing payloads before / after compression (all of
  // them "before" without compression), each in its order.
  std::vector<std::unique_ptr<PayloadCipher>> encodeBefore, encodeAfter;
  // Their incoming counterparts, in the order they are applied: undoing
  // "after" before inflating, "before" after it.
  std::vector<std::unique_ptr<PayloadCipher>> decodeAfter, decodeBefore;
};

// Builds the filters of a description. False with the refusal text for an
// unknown id ("Communication filter %s is not registered. ..."), a parameter
// a filter rejects ("Filter %s rejected setup parameter %s given value %s.
// ...") or one it needs and lacks.
bool BuildFilterStack(const FilterList& filters, FilterStack* stack, std::string* error);

// The refusal text for an id this program does not know.
std::string NotRegisteredText(const std::string& id);
