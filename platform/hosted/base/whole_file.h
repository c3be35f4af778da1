// whole_file.h: the files a run or a tool leaves, written whole or not at
// all: the new contents go to a temporary name beside the file and are
// renamed over it, so that the name holds the old file or all of the new one.
#pragma once

#include <string>
#include <string_view>

namespace hosted {

// How long a write in place (a terminal, a pipe that is our own standard
// output) may wait for the reader before it is given up.
constexpr int kInPlaceWriteMs = 2000;

// Whether writeWholeFile(path) can be expected to work, told before a run so
// that a slip in a name costs nothing; nothing is left behind. Taken: a
// regular file that may be written or a new name in a folder that may be
// written into (the temporary and the rename need that folder); a character
// device such as a terminal or /dev/null; this process's standard output or
// error (/dev/stdout, /dev/stderr), whatever they are. Refused with the
// reason alone in error: anything else, such as a FIFO (whose open would wait for
// a reader), a socket or a folder.
bool checkWholeFile(const std::string &path, std::string &error);

// Writes bytes as the whole of path. A regular file or a new name: to a
// temporary in the same folder, renamed over path once everything is written
// and closed; on failure path is untouched and the temporary is gone. An
// existing file keeps its permission bits, and a symbolic link stays one
// (the file it names is replaced, in that file's folder). A character device or our own
// standard output or error: in place, each wait for the reader bounded by
// kInPlaceWriteMs. Anything else is refused (never opened, so never waited
// for). On failure error holds "path: reason".
bool writeWholeFile(const std::string &path, std::string_view bytes, std::string &error);

// Writes bytes through fd, a new file this process opened and owns (one
// claimed with O_EXCL), and closes it. On failure error holds "name: reason";
// removing the name is the caller's.
bool writeThroughAndClose(int fd, const std::string &name, std::string_view bytes,
                          std::string &error);

}  // namespace hosted
