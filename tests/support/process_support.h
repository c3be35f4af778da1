// process_support.h: what tests of whole runs look at from outside: files a
// run wrote, its --stats figures, and the processes and shared memory it may
// have left behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// The whole file, or an empty string.
std::string readFile(const std::filesystem::path &path);
// A number after "key": in a --stats file, or -1.
double statsValue(const std::string &json, const std::string &key);
// Standard output of a shell command ("" when it cannot be started).
std::string commandOutput(const std::string &command);
// The frames a player decodes from a video, up to where decoding stops
// (ffmpeg's, as a count of its frame checksums).
int decodedFrames(const std::filesystem::path &video);
// The processes pid has started that have not been reaped, from all its threads.
std::vector<pid_t> childrenOf(pid_t pid);
// pid has ended (a zombie of a parent that does not reap counts as ended).
bool gone(pid_t pid);
// How many times the thread tid (a process's first thread: its pid) has
// slept so far, or -1.
long voluntarySwitches(pid_t tid);
// What a crash signal to the first program ends it with: 128 + the signal,
// except where a sanitizer takes SIGSEGV and SIGBUS over and ends the
// process with its own code after its report (AddressSanitizer 1,
// ThreadSanitizer 66).
int crashStatus(int signal);
// The names in /dev/shm.
std::set<std::string> sharedMemory();
// Puts the program at the path as a file of its own (a hard link, else a
// copy), not a symbolic link: its folder is then the programs' own folder,
// which the hosted PC runs the other programs from.
void placeProgram(const std::filesystem::path &program, const std::filesystem::path &at);

}  // namespace testsupport
