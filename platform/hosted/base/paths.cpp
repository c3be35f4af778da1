// paths.cpp: see paths.h. The paths between the installed folders come from
// the build (STARS_MODULE_FROM_BIN, STARS_DATA_FROM_BIN), which knows the
// install layout.
#include "hosted/base/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hosted {

// Two folder paths, each shorter than PATH_MAX with its NUL, plus "/", the data path, ":" and the
// final NUL: the longest list defaultAppendList builds from such a folder.
static_assert(2 * PATH_MAX + sizeof STARS_DATA_FROM_BIN + 1 <= kFolderListMax,
              "the default list of any folder fits in a list's room");

namespace {

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives an empty string.
std::string parentOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool isFolder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// readlink adds no NUL, so the string is built from the returned length; a completely filled
// buffer counts as cut.
std::string ownFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) return {};  // none, or cut
  return parentOf(std::string(path, static_cast<size_t>(length)));
}

// realpath follows symbolic links, so the folder is where the file really lies; a path that does
// not resolve gives an empty string.
std::string folderOf(const std::string &path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return {};
  return parentOf(resolved);
}

std::string installedModuleFolder(const std::string &programFolder) {
  return programFolder + "/" STARS_MODULE_FROM_BIN;
}

// The data folder, if present, comes first and so wins over the program's own in searchAppendList.
std::string defaultAppendList(const std::string &programFolder) {
  if (programFolder.empty()) return {};
  const std::string data = programFolder + "/" STARS_DATA_FROM_BIN;
  if (isFolder(data)) return data + ":" + programFolder;
  return programFolder;
}

// Stops at the first candidate tryName accepts. With list "/d::/e/", name "F" is tried as "/d/F",
// then "/e/F"; the empty entry is skipped.
bool searchAppendList(std::string_view list, const std::string &name,
                      const std::function<bool(const std::string &candidate)> &tryName) {
  const bool drive = name.size() >= 2 && name[1] == ':';
  if (name.empty() || name[0] == '/' || drive) return false;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view folder = list.substr(0, colon);
    if (!folder.empty()) {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      if (tryName(candidate + name)) return true;
    }
    // Needed before the step below: npos + 1 is 0, which would remove nothing and loop forever.
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace hosted
