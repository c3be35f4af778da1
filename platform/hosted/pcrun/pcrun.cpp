// pcrun.cpp: runs a program of this project on a new hosted PC, as its
// options say, and ends with the program's return code.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "hosted/base/paths.h"
#include "hosted/base/whole_file.h"
#include "hosted/machine/launch.h"
#include "hosted/pcrun/options.h"
#include "platform.h"

namespace {

// Adjacent string literals are joined by the compiler, so STARS_VERSION has to be a string literal
// itself; a bare number would not compile.
constexpr char kVersion[] = "pcrun " STARS_VERSION;

// Ends in a newline because fputs adds none. The two messages for a missing program in
// parseOptions spell out the same usage again, so a change here has to be made there too.
constexpr char kUsage[] = "usage: pcrun [options] [--] PROGRAM [ARGUMENTS...]\n";

// A raw string: line breaks and indentation are printed as they stand, and a closing parenthesis
// followed at once by a double quote would end it. It is printed with fputs, so the percent sign
// among the keys is plain text; printf would take it for a format. Nothing ties the text to
// parseOptions, so an option, range or default changed there must be changed here by hand.
constexpr char kHelp[] = R"(Runs PROGRAM on a new hosted PC and ends with PROGRAM's return code.
The ARGUMENTS become its command tail: a space, then the arguments joined by
single spaces (no tail when there are none; at most 126 characters).

Options (each one argument; the first argument that is not an option, or the
one after --, is PROGRAM):
  --display=auto|window|terminal|none
        where the screen is shown. auto (the default): the window when a
        display server is named (DISPLAY or WAYLAND_DISPLAY) and the window
        opens, else the terminal when standard output is one, else none.
        The terminal needs TERM to name one that terminfo gives cursor
        addressing (not dumb); on another, auto notes it and shows nothing.
        In the window Print Screen or Ctrl+F5 saves the screen as a PNG
        (as --shot) and Ctrl+F6 starts and stops a recording (as --record,
        .mp4), named by the date and time in the current folder
        (stars-2026-12-24-13-05-07.png, -2 and on when taken); they do
        not reach the PC. A key's recording that fails stops with a message
        and changes no status; with --record, Ctrl+F6 is refused.
  --refresh=vga|host|HZ
        the machine's refresh rate. vga (the default): 70.0863 Hz, exact
        speed, but a 60 Hz display never shows about 10 frames in 70 and the
        stars jerk. host: the rate of the display the window is on (exact
        where the system says it: on X11 the mode's, such as 59.94006 Hz,
        else the whole number SDL gives), presented in step with it where
        the renderer can (vsync), so no frame is dropped (at a whole number
        for a rate that is not, one in about 1000) but the demo runs at the
        display's speed; where the display does not say its rate (or
        with no window) a note says so and the run is at vga. HZ: that
        rate, a decimal number from 10 to 1000 such as 60 or 59.94 with at
        most 9 decimal places (trailing zeros aside: 59.940000000 is 59.94),
        taken exactly (for --record at a rate a video site plays). The
        status port, the frame per retrace, --shot, --keys, --record and
        --stats all follow the rate.
  --clock=real|step
        real (the default): retraces come at the refresh rate of host time.
        step: virtual time that moves only while the program waits, so that
        every run of the same program and keys is the same.
  --mode=HEX
        the video mode the machine is in when PROGRAM starts, in hex from 00
        to 7F: 3, 03, 13, 0x13 or 13h (default 3).
  --keys=RETRACE:KEY,...
        keystrokes typed by script: each one is in the keyboard buffer when
        its retrace begins, e.g. --keys=0:esc or --keys=100:a,250:ctrl+break.
        Retraces are decimal counts from 0, in any order; keys due at the same
        retrace are typed in the order given. May be given more than once.
  --shot=RETRACE:FILE
        writes the screen after that retrace's frame. Mode 13h: an 8-bit
        indexed PNG of 320 x 200 whose pixels are the framebuffer bytes and
        whose palette is the DAC, each 6-bit intensity v widened to 8 bits as
        (v << 2) | (v >> 4). Text modes: an RGB PNG of the text screen,
        columns x 8 by rows x 16 pixels, or, for a FILE ending in .txt, its
        characters as UTF-8 (code page 437), a line a row, trailing spaces
        cut. May be given more than once.
  --shot-at-exit=FILE
        the same, of the screen as PROGRAM ends.
  --stats=FILE
        writes a JSON object at the end: retraces, frames, missed,
        interval_mean_ms, interval_p99_dev_ms, cpu_s, wall_s, final_mode,
        exit_code, first_frame_ms (host time from the start of the run to
        the first frame), max_rss_kb (the peak resident size of PROGRAM),
        children_max_rss_kb (the largest peak of the programs it ran),
        refresh_hz (to four decimals), frames_per_s (frames per second of
        the timeline from the first to the last), what the display did:
        presented (its refreshes), never_shown (retraces no refresh showed)
        and shown_again (retraces more than one refresh showed), and of the
        recordings: recorded (frames in the video) and not_recorded (frames
        left out, below).
  --record=FILE
        records every frame of the run as a video, one frame per retrace at
        exactly the refresh rate (at vga a frame every 1796/125875 s,
        70.0863 a second; --refresh=60 gives 60 frames a second),
        text screens as the monitor shows them, pixels 5:6 so that players
        show 4:3; frame N is the screen --shot=N writes, and the screen as
        the run ends is the frame after the last retrace. By FILE's
        extension:
          .mkv  lossless FFV1 in Matroska: every pixel the frame's colour
                (times are stored in milliseconds, the frame time exactly)
          .mp4  H.264 (4:2:0, BT.709) for sharing, in fragments of a second
        With --clock=step it keeps every frame and runs as fast as the
        encoder goes. With the real clock the PC never waits for the
        encoder: a frame it cannot take in time is left out, the video
        holding the frame before it for its time, and the run says at the
        end how many ("N of M frames not recorded"); the status stays the
        run's own. The end of a run gives the recording at most 2 s (frames
        still waiting after 1 s are left out, but for the last screen, and a
        video not finished by then is given up with status 121), except
        that on the step clock the program's own end (a key that ends it,
        say) waits for every frame, as long as the encoder takes one every
        5 s; a signal or --timeout is bounded on either clock.
        When the file can no longer be written, during the run or as it is
        finished, the run ends with status 121 and the video stays playable
        up to the frames written.
  --record-scale=N
        each pixel of the frame becomes an N x N block of the video, nearest
        neighbour; N is even, 2 to 16 (default 2 for .mkv, 640 x 400, a text
        screen's own size; 4 for .mp4, 1280 x 800).
  --scale=sharp|nearest|integer
        how the window scales the picture to 4:3. sharp (the default): the
        largest integer factor by nearest neighbour, then linear filtering
        to the window, so that every pixel covers the same area and only its
        edges blend. nearest: nearest neighbour straight to the window (rows
        come out unevenly tall). integer: whole factors only, across and
        down, as near to 4:3 as they come, centred with black around.
  --timeout=SECONDS
        ends the run cleanly after that much host time (a positive decimal
        number such as 10 or 2.5), with exit status 124.
  --hold
        keeps the last screen up until a key or a close (window, terminal).
  --append=DIR[:DIR...]
        where a file that a program opens is looked for when its name is
        relative and it is not in the current directory, and where a
        program that it runs by a name without a folder is run from (never
        the current directory), in this order. The default is the programs'
        own folders: the folder PROGRAM is in, links resolved (in a build,
        where the other programs and frond.pak are too) and, for files of an
        installed PROGRAM in PREFIX/bin, PREFIX/share/stars before it.
        --append= (empty) leaves files only the current directory, and
        programs no folder at all.
  --help, --version
        this text; the version.

Timeline: retrace N begins at N refresh periods, rounded down to the
nanosecond; at vga a period is 359 200 dots of a 25.175 MHz dot clock (800
dots by 449 lines), 14368000000/1007 ns, 70.0863 Hz. Time 0 is the start of
retrace 0, when PROGRAM starts.

Files: a shot and --stats are written whole or not at all: under a
temporary name beside FILE, renamed over it once complete, so that a
failure (a full disk) leaves an old FILE as it was and no part of a new
one. A terminal, /dev/null, or pcrun's own standard output or error
(/dev/stdout, /dev/stderr, a pipe too) is written in place. A FIFO, a
socket or a folder is refused before the run (status 2): a FIFO would
hold the run until someone reads it.

Finding PROGRAM: a name with a slash is used as given (./stars for one in the
current directory); a bare name is looked for in the folder pcrun itself is
in (so build/bin/pcrun stars works from anywhere), then along PATH, never in
the current directory unless PATH names it.

Keys (names are case-insensitive; the word is scan code << 8 | character):
  a..z          the letter, lower case          a = 1E61, z = 2C7A
  shift+a..z    the letter, upper case          shift+a = 1E41
  ctrl+a..z     characters 01..1A               ctrl+c = 2E03
  alt+a..z      character 00                    alt+x = 2D00
  0..9          the digit                       1 = 0231, 0 = 0B30
  shift+0..9    ! @ # $ % ^ & * ( ) as on a US keyboard   shift+1 = 0221
  space 3920  enter (return) 1C0D  esc (escape) 011B  tab 0F09
  backspace 0E08
  f1..f10       3B00 .. 4400
  up 4800  down 5000  left 4B00  right 4D00
  home 4700  end 4F00  pgup (pageup) 4900  pgdn (pagedown) 5100
  ins (insert) 5200  del (delete) 5300
  ctrl+break    0000, and the Ctrl-Break notice (interrupt 1Bh) is raised

Exit status: PROGRAM's return code, or
  2    bad options or arguments (nothing was started)
  120  the window was closed
  121  the recording could not be written on or finished (the message says why)
  122  a shot or the --stats file could not be written (the message says which)
  123  the machine's shared lock could no longer be taken (the message says why)
  124  --timeout ran out
  125  the program waits for a key that no one can type: none is scripted
       and the display that opened takes none (no window, no terminal)
  127  PROGRAM could not be found or started
  255  a divide error (with the program's run-time handler), or Ctrl-C with it
  128+N signal N (SIGINT without the run-time handler: 130); 141 also when
       standard output is closed (a pipe that no one reads)
An output that fails as the run ends overrides the status the run would have
ended with (its own code, or one above) with its own, so 0 always means that
everything asked for was written.
)";

// stat follows links, so a link to a program counts as the program. The S_ISREG test is needed
// because a folder usually has execute permission too and would pass access alone. info is read
// only after stat has succeeded, which the order of the && terms ensures.
bool isExecutableFile(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// True for a folder or a device as well, which is why findProgram can tell a name that is there
// but cannot be run from one that is not. A link whose target is gone counts as absent.
bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Finds PROGRAM as --help describes. On failure error says why.
bool findProgram(const std::string &name, std::string &found, std::string &error) {
  // A slash turns the search off: the name is tested once, relative to the current directory
  // unless it is absolute, and found is the name unchanged. The two tests differ only in the
  // message they give.
  if (name.find('/') != std::string::npos) {
    if (!exists(name)) {
      error = name + ": no such file";
      return false;
    }
    if (!isExecutableFile(name)) {
      error = name + ": not an executable file";
      return false;
    }
    found = name;
    return true;
  }
  // The first candidate that exists but cannot be run. It does not stop the search, since a later
  // folder may hold a program of that name; it only makes the final message more exact when none
  // does.
  std::string seenButNotExecutable;
  // An empty folder stands for the current directory, as an empty entry in PATH does: with the
  // name stars it gives ./stars, where plain joining would give /stars in the root. found is
  // written only when the candidate can be run, so a failed search leaves it alone.
  const auto tryFolder = [&](const std::string &folder) {
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (isExecutableFile(candidate)) {
      found = candidate;
      return true;
    }
    if (seenButNotExecutable.empty() && exists(candidate)) seenButNotExecutable = candidate;
    return false;
  };
  // pcrun's own folder comes before PATH, so a program built or installed beside it wins over
  // another of the same name. When the folder cannot be told, own is empty and has to be skipped,
  // or tryFolder would take it for the current directory.
  const std::string own = hosted::ownFolder();
  if (!own.empty() && tryFolder(own)) return true;
  const char *pathVariable = getenv("PATH");
  std::string_view folders = pathVariable ? pathVariable : "";
  // Takes one entry off the front on each turn. With /a::/b the folders tried are /a, the current
  // directory for the empty entry, and /b; the first that holds an executable file of that name
  // ends the search. A PATH that is unset or empty gives no turn at all.
  while (!folders.empty()) {
    const size_t colon = folders.find(':');
    if (tryFolder(std::string(folders.substr(0, colon)))) return true;
    // The last entry has no colon after it. Without this break colon + 1 would wrap round from
    // npos to 0, nothing would be removed and the loop would try the same folder for ever.
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  if (!seenButNotExecutable.empty()) {
    error = seenButNotExecutable + ": not an executable file";
  } else {
    error = name + ": program not found (looked in " +
            (own.empty() ? std::string("pcrun's folder") : own) + " and PATH)";
  }
  return false;
}

// Whether a file the run will write at its end can be written, found out now
// so that a slip in a name costs nothing, and that a FIFO, which would hold
// the run up until someone reads it, is refused (hosted::checkWholeFile).
bool checkOutputPath(const std::string &path, const char *what, std::string &error) {
  // error first receives the bare reason from checkWholeFile and is then rebuilt around it, so the
  // right side must read the old text before the assignment replaces it. what is the word for the
  // kind of file that the user sees in the message.
  if (hosted::checkWholeFile(path, error)) return true;
  error = std::string(what) + " " + path + " cannot be written: " + error;
  return false;
}

// Goes through the files the options name and stops at the first that fails, so error speaks of
// one file even when several are bad. An empty path means that the option was not given; it must
// be skipped, not checked. A new option that names an output file needs its own test here, or its
// fault would show only once the run is under way.
bool checkOutputs(const hosted::Config &config, std::string &error) {
  for (const pc::Shot &shot : config.shots) {
    if (!checkOutputPath(shot.path, "shot", error)) return false;
  }
  if (!config.shotAtExit.empty() && !checkOutputPath(config.shotAtExit, "shot", error)) {
    return false;
  }
  if (!config.statsPath.empty() && !checkOutputPath(config.statsPath, "stats file", error)) {
    return false;
  }
  if (!config.recordPath.empty() && !checkOutputPath(config.recordPath, "recording", error)) {
    return false;
  }
  return true;
}

// --help and --version are looked for among the options only: after PROGRAM
// they belong to PROGRAM.
int helpOrVersion(int argc, char **argv) {
  // Stops where parseOptions finds the program, at --, an empty argument or one without a leading
  // dash, so pcrun stars --help leaves --help to stars. Other options are passed over unread: a
  // misspelt one before --help does not keep the help from being printed. The result is 1 when
  // something was printed and 0 when the run should go on.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--" || arg.empty() || arg[0] != '-') break;
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      fputs(kHelp, stdout);
      return 1;
    }
    if (arg == "--version") {
      puts(kVersion);
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Everything that can be refused is refused before launch: options first, then the command tail,
// the output files and last the program. The first three end with the usage status, and a program
// not found with its own. The order matters to the user, who sees only the first fault, and to the
// steps themselves, since programIndex and the paths in config mean something only after
// parseOptions has succeeded.
int main(int argc, char **argv) {
  if (helpOrVersion(argc, argv)) return 0;

  hosted::Config config;
  int programIndex = 0;
  std::string error;
  if (!hosted::parseOptions(argc, argv, config, programIndex, error)) {
    fprintf(stderr, "pcrun: %s\n", error.c_str());
    return hosted::kExitUsage;
  }

  // Each argument gets a space in front, the first included, so pcrun stars a b gives a tail of
  // four characters: space, a, space, b. No arguments leave it empty. Quoting is not kept: one
  // argument holding a space gives the same tail as two arguments, and an empty argument adds just
  // its space.
  std::string tail;
  for (int i = programIndex + 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  // The leading space counts towards the limit: with the 126 that the help names, a single
  // argument may have 125 characters. The tail is refused, not cut, so the program never starts
  // with part of its arguments.
  if (tail.size() > kCommandTailMax) {
    fprintf(stderr, "pcrun: the command tail is %zu characters long; DOS takes at most %zu\n",
            tail.size(), size_t{kCommandTailMax});
    return hosted::kExitUsage;
  }
  if (tail.find_first_of("\r\n") != std::string::npos) {
    fprintf(stderr, "pcrun: the arguments hold a line break, which would end the command tail\n");
    return hosted::kExitUsage;
  }
  if (!checkOutputs(config, error)) {
    fprintf(stderr, "pcrun: %s\n", error.c_str());
    return hosted::kExitUsage;
  }

  // argv[programIndex] exists whenever parseOptions has returned true. program receives the path
  // that was found, not the name typed, and both the folder below and the launch work from it.
  std::string program;
  if (!findProgram(argv[programIndex], program, error)) {
    fprintf(stderr, "pcrun: %s\n", error.c_str());
    return hosted::kExitNotFound;
  }

  // The program finds its loader and picture where it is itself.
  config.programFolder = hosted::folderOf(program);
  config.startedDirectly = false;
  // No result is tested, because any return from launch is treated as a failure: the lines after
  // it print the reason left in error and end with the not-found status. Code that should run
  // after a successful start therefore cannot be put here. config must be complete by this call,
  // its programFolder included.
  hosted::launch(config, program.c_str(), tail, error);
  fprintf(stderr, "pcrun: %s: %s\n", program.c_str(), error.c_str());
  return hosted::kExitNotFound;
}
