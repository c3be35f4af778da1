// numbered.h: names with a number in them ("f10", "--shot=37:f37.png") for
// tests that build many such names.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// prefix, n in decimal, suffix. Built by appending: GCC 12 at -O3 warns
// -Wrestrict inside libstdc++ on `"f" + std::to_string(n)` (its inlined
// insert at the front), a false positive of that compiler that appending
// does not meet.
inline std::string numbered(std::string_view prefix, long n, std::string_view suffix = {}) {
  std::string name(prefix);
  name += std::to_string(n);
  name += suffix;
  return name;
}

}  // namespace testsupport
