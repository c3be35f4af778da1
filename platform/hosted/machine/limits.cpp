// limits.cpp: what a run may ask of a machine (the room of its fields, the
// PC's own limits) and the search lists it starts with.
#include <string>

#include "hosted/base/paths.h"
#include "hosted/machine/config.h"

namespace hosted {

bool fitsRoom(const std::string &text, size_t room, const std::string &what, std::string &error) {
  if (text.size() < room) return true;
  error = what + " is " + std::to_string(text.size()) + " bytes long (at most " +
          std::to_string(room - 1) + "): " + text.substr(0, 60) + "...";
  return false;
}

bool checkLimits(const Config &config, std::string &error) {
  const auto tooLong = [&](const std::string &path, const char *what) {
    return !fitsRoom(path, kPathMax, std::string(what) + " path", error);
  };
  for (const pc::Shot &shot : config.shots) {
    if (tooLong(shot.path, "--shot")) return false;
  }
  if (tooLong(config.shotAtExit, "--shot-at-exit") || tooLong(config.statsPath, "--stats") ||
      tooLong(config.recordPath, "--record") ||
      (config.append && !fitsRoom(*config.append, kFolderListMax, "--append list", error))) {
    return false;
  }
  return pc::fitsMachine(config, error);
}

SearchLists searchListsOf(const Config &config) {
  if (config.append) return {*config.append, *config.append};
  // A program started directly finds its own files from its own folder.
  const std::string folder = config.programFolder.empty() ? ownFolder() : config.programFolder;
  return {defaultAppendList(folder), folder};
}

}  // namespace hosted
