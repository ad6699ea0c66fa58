// The loopback server (tests/support/LoopbackServer.h) and what the tests
// that count a call's messages share. Test code only.
#pragma once

#include <string>

#include "tests/support/LoopbackServer.h"

namespace testsupport {

// Occurrences of needle in haystack.
inline int CountOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace testsupport
