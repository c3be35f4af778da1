// shot_list.cpp: the page's shot= list (shot_list.h).
#include "web/shot_list.h"

#include "pc/script.h"

namespace web {

// Appends a shot for each entry in the order given, duplicates kept, and leaves those read before
// a bad entry in shots on failure; an empty text adds nothing and succeeds.
bool parseShots(std::string_view text, std::vector<pc::Shot> &shots, std::string &error) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    pc::Shot shot;
    if (!pc::parseCount(entry, shot.retrace) || shot.retrace > pc::kRetraceMax) {
      error = "shot= takes retraces (decimal counts from 0 to " + std::to_string(pc::kRetraceMax) +
              ") split by commas; '" + std::string(entry) + "' is none";
      return false;
    }
    shots.push_back(shot);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    // Without this test "5," would end the loop as a complete list.
    if (text.empty()) {
      error = "shot= ends in a comma";
      return false;
    }
  }
  return true;
}

}  // namespace web
