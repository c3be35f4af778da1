// paths.h: where the programs' own files are, found from the running
// executable (/proc/self/exe) so that a build or an installed tree works from
// any current directory and an installed tree may be moved as a whole.
#pragma once

#include <stddef.h>
#include <strings.h>

#include <functional>
#include <string>
#include <string_view>

namespace hosted {

// The room for a DIR:DIR list stored whole, with its NUL (the machine keeps
// its search lists in fields of this size): three host paths, so that the
// default list of any folder, two folders under PATH_MAX a few characters
// apart, always fits.
constexpr size_t kFolderListMax = 3 * 4096;
// Whether path ends in extension (".exe"), letters matched in either case.
inline bool hasExtension(std::string_view path, std::string_view extension) {
  return path.size() >= extension.size() &&
         strncasecmp(path.data() + path.size() - extension.size(), extension.data(),
                     extension.size()) == 0;
}

// The folder of the running executable (no trailing slash); empty when the
// system cannot tell.
std::string ownFolder();
// The folder of the file at path, links resolved; empty when there is none.
std::string folderOf(const std::string &path);

// The window module's folder for programs installed in programFolder.
std::string installedModuleFolder(const std::string &programFolder);

// The folders a program of this PC finds its files in when they are not in
// the current directory, as a DIR:DIR list: the installed data folder beside
// programFolder (../share/stars) when there is one, then programFolder
// itself, where the build keeps everything. The other programs are run from
// programFolder alone.
std::string defaultAppendList(const std::string &programFolder);

// Tries tryName on name in each folder of the DIR:DIR list (empty entries
// are skipped) until it returns true. A name that is absolute, or has a DOS
// drive, is not looked up: false without a try.
bool searchAppendList(std::string_view list, const std::string &name,
                      const std::function<bool(const std::string &candidate)> &tryName);

}  // namespace hosted
