// options_test.cpp: pcrun's command line, the key names and the key script,
// and pcrun refusing bad command lines before it starts anything.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosted/base/paths.h"
#include "hosted/pcrun/options.h"

// PcrunRefuses::run hands this to posix_spawn, so pcrun starts with the test's own environment.
extern char **environ;

namespace {

using hosted::Config;
using hosted::DisplayKind;
using pc::ClockKind;
using pc::ScriptedKey;

// argv for parseOptions, with "pcrun" in front.
struct Argv {
  explicit Argv(std::initializer_list<const char *> args) {
    strings.push_back("pcrun");
    strings.insert(strings.end(), args.begin(), args.end());
    // The pointers are taken only once strings is complete: a later push_back could move the
    // strings and leave them dangling.
    for (std::string &s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  // Leaves out the closing null pointer, as main's argc does.
  int argc() const { return static_cast<int>(strings.size()); }
  char **argv() { return pointers.data(); }
  std::vector<std::string> strings;
  // These point into strings, so a copied Argv would still point into the one it was copied from.
  std::vector<char *> pointers;
};

// Parses "pcrun OPTION stars": whether it was taken, the config, the error.
bool parseOne(const std::string &option, Config &config, std::string &error) {
  // The good program name after the option leaves the option as the only thing that can be
  // refused.
  Argv args{option.c_str(), "stars"};
  int program = 0;
  return hosted::parseOptions(args.argc(), args.argv(), config, program, error);
}

TEST(Options, GoodCommandLines) {
  {
    Argv args{"stars"};
    Config config;
    int program = 0;
    std::string error;
    ASSERT_TRUE(hosted::parseOptions(args.argc(), args.argv(), config, program, error)) << error;
    // program is an index into argv: 0 is pcrun itself, so 1 is "stars".
    EXPECT_EQ(program, 1);
    EXPECT_EQ(config.display, DisplayKind::Auto);
    EXPECT_EQ(config.clock, ClockKind::Real);
    EXPECT_EQ(config.mode, 0x03);
    EXPECT_FALSE(config.hold);
    EXPECT_EQ(config.timeoutSeconds, 0);
    // Unset and empty are different settings: without --append the value is unset, while a last
    // --append= sets it to an empty list.
    EXPECT_FALSE(config.append) << "unset: the programs' own folders";
    EXPECT_EQ(config.scale, hosted::ScaleKind::Sharp);
    EXPECT_TRUE(config.recordPath.empty());
    EXPECT_EQ(config.period.numerator, pc::kVgaPeriod.numerator);
    EXPECT_EQ(config.period.denominator, pc::kVgaPeriod.denominator);
    EXPECT_FALSE(config.refreshHost);
  }
  {
    // The recording's scale: the format's own, or the one given.
    struct Case {
      std::vector<std::string> options;
      hosted::ScaleKind scale;
      // The expected factor is 2 for .mkv and 4 for .mp4 unless --record-scale gives one. The
      // extension may be in capitals, and --scale does not change the recording's factor.
      int recordScale;
    } cases[] = {
        {{"--record=a.MKV"}, hosted::ScaleKind::Sharp, 2},
        {{"--record=a.mp4", "--scale=nearest"}, hosted::ScaleKind::Nearest, 4},
        {{"--record=a.mp4", "--record-scale=6", "--scale=integer"}, hosted::ScaleKind::Integer, 6},
        {{"--record=a.mkv", "--record-scale=2"}, hosted::ScaleKind::Sharp, 2},
        {{"--record=a.mkv", "--record-scale=16"}, hosted::ScaleKind::Sharp, 16},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.options[0]);
      std::vector<std::string> words = c.options;
      words.push_back("stars");
      // No null pointer closes this argv, so the size passed as argc is its only bound.
      std::vector<char *> argv{const_cast<char *>("pcrun")};
      for (std::string &w : words) argv.push_back(w.data());
      Config config;
      int program = 0;
      std::string error;
      ASSERT_TRUE(
          hosted::parseOptions(static_cast<int>(argv.size()), argv.data(), config, program, error))
          << error;
      EXPECT_EQ(config.scale, c.scale);
      EXPECT_EQ(hosted::recordScaleOf(config), c.recordScale);
    }
  }
  {
    // Two --keys options are merged into one list, and two --append options leave the last one
    // standing. The word after "--" is the program even though it looks like an option, so
    // --mode=1 does not replace mode 13h.
    Argv args{"--display=none",   "--clock=step",
              "--mode=13h",       "--keys=250:b,100:a",
              "--keys=100:c",     "--shot=7:a.png",
              "--shot=0:b:c.txt", "--shot-at-exit=end.png",
              "--stats=s.json",   "--timeout=2.5",
              "--hold",           "--append=a:/b",
              "--append=",        "--",
              "--mode=1",         "x"};
    Config config;
    int program = 0;
    std::string error;
    ASSERT_TRUE(hosted::parseOptions(args.argc(), args.argv(), config, program, error)) << error;
    EXPECT_EQ(std::string(args.argv()[program]), "--mode=1");  // after "--", a program name
    EXPECT_EQ(config.display, DisplayKind::None);
    EXPECT_EQ(config.clock, ClockKind::Step);
    EXPECT_EQ(config.mode, 0x13);
    // Sorting gives 100:a, 100:c, 250:b. The a comes before the c because its option was written
    // first, so the sort must be stable across options.
    ASSERT_EQ(config.keys.size(), 3u);  // sorted by retrace, ties in the order written
    EXPECT_EQ(config.keys[0].retrace, 100u);
    EXPECT_EQ(config.keys[0].word, 0x1E61);
    EXPECT_EQ(config.keys[1].retrace, 100u);
    EXPECT_EQ(config.keys[1].word, 0x2E63);
    EXPECT_EQ(config.keys[2].retrace, 250u);
    ASSERT_EQ(config.shots.size(), 2u);
    // Shots are not sorted as keys are: the one for retrace 7 stays ahead of the one for retrace
    // 0.
    EXPECT_EQ(config.shots[0].retrace, 7u);
    EXPECT_EQ(config.shots[0].path, "a.png");
    EXPECT_EQ(config.shots[1].path, "b:c.txt");  // split at the first colon only
    EXPECT_EQ(config.shotAtExit, "end.png");
    EXPECT_EQ(config.statsPath, "s.json");
    EXPECT_DOUBLE_EQ(config.timeoutSeconds, 2.5);
    EXPECT_TRUE(config.hold);
    EXPECT_EQ(config.append, "") << "the last --append wins; empty means none";
  }
  {
    // Option parsing ends at the first word that is not an option. --mode=zz would be refused as
    // pcrun's own, but here it follows "stars" and is left alone, so the mode keeps its default.
    Argv args{"--display=window", "stars", "--mode=zz", "frond.pak"};  // the program's own
    Config config;
    int program = 0;
    std::string error;
    ASSERT_TRUE(hosted::parseOptions(args.argc(), args.argv(), config, program, error)) << error;
    EXPECT_EQ(program, 2);
    EXPECT_EQ(config.mode, 0x03);
  }
}

TEST(Options, ModeNumbersAreHex) {
  // Digits are hex with or without a mark, so "13" is 19 in decimal. Either the 0x prefix or the h
  // suffix may be used but not both, and values above 7F are refused.
  const struct {
    const char *text;
    int mode;  // -1: refused
  } cases[] = {
      {"3", 0x03},  {"03", 0x03}, {"13", 0x13},  {"0x13", 0x13}, {"13h", 0x13}, {"13H", 0x13},
      {"7f", 0x7F}, {"0", 0x00},  {"80", -1},    {"ff", -1},     {"0x", -1},    {"h", -1},
      {"1g", -1},   {"-3", -1},   {"0x13h", -1}, {"100", -1},
  };
  for (const auto &c : cases) {
    Config config;
    std::string error;
    const bool parsed = parseOne(std::string("--mode=") + c.text, config, error);
    EXPECT_EQ(parsed, c.mode >= 0) << c.text;
    if (parsed) {
      EXPECT_EQ(config.mode, c.mode) << c.text;
    } else {
      // A refusal has to name the option at fault, so that a user with several options can tell
      // which one to mend.
      EXPECT_NE(error.find("--mode"), std::string::npos) << error;
    }
  }
}

TEST(Options, RefreshRatesAreExactFractions) {
  // The period is 1 000 000 000 ns divided by the rate, in lowest terms: 59.94 Hz gives
  // 100000000000 / 5994, which reduces to 50000000000 / 2997. With nine decimal places the
  // numerator can reach 10^18, which fits int64_t; a tenth place would make it 10^19, which does
  // not. Rates from 10 to 1000 are taken, both ends included.
  const struct {
    const char *text;
    int64_t numerator, denominator;  // the period in ns; 0: refused
    bool host;
  } cases[] = {
      {"vga", 14368000000, 1007, false},  // 359 200 dots at 25.175 MHz
      {"host", 14368000000, 1007, true},  // until the display says its rate
      {"60", 50000000, 3, false},
      {"59.94", 50000000000, 2997, false},
      {"144.000", 62500000, 9, false},
      {"10", 100000000, 1, false},
      {"1000", 1000000, 1, false},
      {"0060", 50000000, 3, false},
      // Trailing zeros count for nothing; nine places are kept exactly.
      {"59.940000000", 50000000000, 2997, false},
      {"10.0000001", 10000000000000000, 100000001, false},
      {"59.9400001", 10000000000000000, 599400001, false},
      {"10.000000001", 1000000000000000000, 10000000001, false},
      {"10.0000000001", 0, 0, false},
      {"9.999", 0, 0, false},
      {"1000.001", 0, 0, false},
      {"1000.0000000001", 0, 0, false},
      {"0", 0, 0, false},
      {"60.", 0, 0, false},
      {".5", 0, 0, false},
      {"60hz", 0, 0, false},
      {"60.9x", 0, 0, false},
      {"-60", 0, 0, false},
      {"1e2", 0, 0, false},
      {"99999999999999999999", 0, 0, false},
      {"HOST", 0, 0, false},
  };
  for (const auto &c : cases) {
    Config config;
    std::string error;
    const bool parsed = parseOne(std::string("--refresh=") + c.text, config, error);
    // A numerator of 0 marks a refused row, as a real period cannot be 0.
    EXPECT_EQ(parsed, c.numerator != 0) << c.text << ": " << error;
    if (!parsed) {
      // The refused rows share one message, whether the rate is out of range, too finely written
      // or not a number.
      EXPECT_NE(error.find("at most 9 decimal places"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(config.period.numerator, c.numerator) << c.text;
    EXPECT_EQ(config.period.denominator, c.denominator) << c.text;
    EXPECT_EQ(config.refreshHost, c.host) << c.text;
  }
}

TEST(Options, TimeoutsAreDecimalSeconds) {
  // A leading point and leading zeros are fine, and 999999999 is the largest whole number here;
  // 1000000000 is among the refused values in BadCommandLinesSayWhatIsWrong.
  const struct {
    const char *text;
    double seconds;
  } cases[] = {{"5", 5}, {".5", 0.5}, {"0.25", 0.25}, {"007", 7}, {"999999999", 999999999}};
  for (const auto &c : cases) {
    Config config;
    std::string error;
    ASSERT_TRUE(parseOne(std::string("--timeout=") + c.text, config, error)) << error;
    EXPECT_DOUBLE_EQ(config.timeoutSeconds, c.seconds) << c.text;
  }
}

TEST(Options, BadCommandLinesSayWhatIsWrong) {
  const struct {
    // Two large shot numbers fail differently. 18446744073709551616 is 2^64, which does not fit 64
    // bits and must not wrap round to 0, so it is no number at all; 9223372036854775807 can be
    // read but lies past the last retrace allowed. Some rows are wrong only as a pair, such as
    // --refresh=host with --record.
    std::vector<const char *> args;
    // Looked for anywhere in the error, so the wording around it may change without breaking the
    // test.
    const char *fragment;
  } cases[] = {
      {{}, "no program"},
      {{"--hold"}, "no program"},
      {{"--hold", "--"}, "no program"},
      {{"--frobnicate", "stars"}, "unknown option '--frobnicate'"},
      {{"-x", "stars"}, "unknown option '-x'"},
      {{"--display=tv", "stars"}, "auto, window, terminal or none"},
      {{"--display", "stars"}, "--display=auto|window|terminal|none"},
      {{"--clock=fast", "stars"}, "real or step"},
      {{"--mode=", "stars"}, "needs a value"},
      {{"--keys=5", "stars"}, "no ':'"},
      {{"--keys=1:nosuchkey", "stars"}, "unknown key name 'nosuchkey'"},
      {{"--shot=5", "stars"}, "no ':'"},
      {{"--shot=x:a.png", "stars"}, "not a retrace number"},
      {{"--shot=+5:a.png", "stars"}, "not a retrace number"},
      {{"--shot=-5:a.png", "stars"}, "not a retrace number"},
      {{"--shot=18446744073709551616:a.png", "stars"}, "not a retrace number"},
      {{"--shot=5:", "stars"}, "names no file"},
      {{"--shot=9223372036854775807:a.png", "stars"}, "past the last one a run can reach"},
      {{"--keys=100000000001:a", "stars"}, "past the last one a run can reach"},
      {{"--keys=1:a,", "stars"}, "empty entry"},
      {{"--keys=:a", "stars"}, "not a retrace number"},
      {{"--stats=", "stars"}, "--stats=FILE"},
      {{"--timeout=0", "stars"}, "positive number of seconds"},
      {{"--timeout=-1", "stars"}, "positive number of seconds"},
      {{"--timeout=1e3", "stars"}, "positive number of seconds"},
      {{"--timeout=5.", "stars"}, "positive number of seconds"},
      {{"--timeout=.", "stars"}, "positive number of seconds"},
      {{"--timeout=inf", "stars"}, "positive number of seconds"},
      {{"--timeout=+1", "stars"}, "positive number of seconds"},
      {{"--timeout=1.2.3", "stars"}, "positive number of seconds"},
      {{"--timeout=1000000000", "stars"}, "positive number of seconds"},
      {{"--hold=yes", "stars"}, "takes no value"},
      {{"--scale=smooth", "stars"}, "sharp, nearest or integer"},
      {{"--record=a.gif", "stars"}, "unknown kind of video"},
      {{"--record=a.mp4", "--record-scale=5", "stars"}, "an even factor from 2 to 16"},
      {{"--record=a.mp4", "--record-scale=18", "stars"}, "an even factor from 2 to 16"},
      {{"--record-scale=2", "stars"}, "needs --record"},
      {{"--append", "stars"}, "--append=DIR[:DIR...]"},
      {{"--refresh=ntsc", "stars"}, "vga, host, or a rate in Hz"},
      {{"--refresh=host", "--record=a.mp4", "stars"}, "not --refresh=host"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> strings{"pcrun"};
    strings.insert(strings.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    // Taken after the insert above, which may reallocate the vector and move its strings.
    for (std::string &s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    Config config;
    int program = -1;
    std::string error;
    EXPECT_FALSE(
        hosted::parseOptions(static_cast<int>(strings.size()), argv.data(), config, program, error))
        << strings.back();
    EXPECT_NE(error.find(c.fragment), std::string::npos)
        << "wanted '" << c.fragment << "' in: " << error;
  }
}

// Command lines one past what a machine holds: 65 shots, 65537 keys (in
// several --keys, as one argument may hold at most 128 KiB), long paths.
std::vector<std::vector<std::string>> overLimitCommandLines() {
  std::vector<std::string> shots;
  // The <= makes one shot more than kShotsMax. Each has its own file name, 0.png to 64.png, so
  // none can be taken for a repeat of another.
  for (int i = 0; i <= pc::kShotsMax; ++i)
    shots.push_back("--shot=1:" + std::to_string(i) + ".png");
  std::vector<std::string> keys;
  // 65537 keys become four arguments: three of 20000 entries and a last one of 5537. A full
  // argument is 10 + 19999 * 4 = 80006 bytes, well under the 128 KiB that one may hold.
  for (int left = pc::kScriptKeysMax + 1; left > 0;) {
    std::string script = "--keys=0:a";
    for (int n = 1; n < 20000 && n < left; ++n) script += ",0:a";
    left -= 20000;
    keys.push_back(script);
  }
  // The longest path accepted is kPathMax - 1 bytes, so this one is a single byte too long. The
  // recording's adds .mkv, a kind of video pcrun knows, which leaves its length as the fault.
  const std::string longPath(hosted::kPathMax, 'p');
  return {shots,
          keys,
          {"--shot=1:" + longPath},
          {"--stats=" + longPath},
          {"--shot-at-exit=" + longPath},
          {"--record=" + longPath + ".mkv"},
          {"--append=" + std::string(hosted::kFolderListMax, 'a')}};
}

TEST(Options, RunsTooBigForTheMachineAreRefused) {
  // One fragment for each command line of overLimitCommandLines, in the same order; a line added
  // there needs its fragment here. The recording's 4100 is the 4096 of the long path plus the four
  // bytes of ".mkv".
  const char *fragments[] = {"too many shots: 65 (at most 64)",
                             "too many scripted keys: 65537 (at most 65536)",
                             "--shot path is 4096 bytes long (at most 4095)",
                             "--stats path is 4096 bytes long",
                             "--shot-at-exit path is 4096",
                             "--record path is 4100",
                             "--append list is 12288 bytes long (at most 12287)"};
  int i = 0;
  for (std::vector<std::string> strings : overLimitCommandLines()) {
    // The loop variable is a copy, so adding "pcrun" and the program leaves the shared list
    // unchanged.
    strings.insert(strings.begin(), "pcrun");
    strings.push_back("stars");
    std::vector<char *> argv;
    for (std::string &s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    Config config;
    int program = -1;
    std::string error;
    EXPECT_FALSE(hosted::parseOptions(static_cast<int>(strings.size()), argv.data(), config,
                                      program, error));
    EXPECT_NE(error.find(fragments[i]), std::string::npos) << error;
    ++i;
  }
  // Exactly at the limits is fine.
  Config config;
  // The config is filled directly, without a command line, and checkLimits is asked about it. Each
  // size sits on its limit, so a comparison that is off by one would fail here.
  config.shots.resize(pc::kShotsMax);
  config.keys.resize(pc::kScriptKeysMax);
  config.statsPath.assign(hosted::kPathMax - 1, 's');
  config.append = std::string(hosted::kFolderListMax - 1, 'a');
  std::string error;
  EXPECT_TRUE(hosted::checkLimits(config, error)) << error;
  std::vector<ScriptedKey> keys;
  // kRetraceMax itself is still a valid retrace.
  EXPECT_TRUE(hosted::parseKeyScript(std::to_string(pc::kRetraceMax) + ":a", keys, error)) << error;
}

TEST(KeyNames, GiveTheBiosKeystrokeWord) {
  // The word holds the scan code in the high byte and the character in the low one: a is 1Eh with
  // 61h, shift+a the same key with 41h. Ctrl turns a letter into its control code, so ctrl+c ends
  // in 03h, and alt+x and the function keys have 00h there. Capitals in a name make no difference.
  const struct {
    const char *name;
    uint16_t word;
    bool ctrlBreak;
  } cases[] = {
      {"a", 0x1E61, false},       {"shift+a", 0x1E41, false},   {"ctrl+c", 0x2E03, false},
      {"alt+x", 0x2D00, false},   {"esc", 0x011B, false},       {"enter", 0x1C0D, false},
      {"f10", 0x4400, false},     {"f1", 0x3B00, false},        {"up", 0x4800, false},
      {"del", 0x5300, false},     {"ctrl+break", 0x0000, true}, {"space", 0x3920, false},
      {"0", 0x0B30, false},       {"9", 0x0A39, false},         {"z", 0x2C7A, false},
      {"ctrl+z", 0x2C1A, false},  {"backspace", 0x0E08, false}, {"tab", 0x0F09, false},
      {"pgdn", 0x5100, false},    {"Shift+M", 0x324D, false},   {"ESC", 0x011B, false},
      {"shift+1", 0x0221, false},
  };
  for (const auto &c : cases) {
    ScriptedKey key;
    // Starts as the opposite of what is expected, so the check passes only if keyNameToWord sets
    // the flag in both cases.
    key.ctrlBreak = !c.ctrlBreak;
    ASSERT_TRUE(hosted::keyNameToWord(c.name, key)) << c.name;
    EXPECT_EQ(key.word, c.word) << c.name;
    EXPECT_EQ(key.ctrlBreak, c.ctrlBreak) << c.name;
  }
  // A known key and a known modifier do not always make a known pair: shift+1 is taken but alt+1
  // and shift+esc are not. Function keys run from f1 to f10 without leading zeros.
  for (const char *bad : {"", "f0", "f11", "f01", "ctrl+", "ctrl+f1", "alt+1", "meta+a", "aa", "+a",
                          "shift+esc", "ctrl+break+a"}) {
    ScriptedKey key;
    EXPECT_FALSE(hosted::keyNameToWord(bad, key)) << bad;
  }
}

TEST(KeyScript, RefusesMalformedScriptsWithoutKeepingAnyKey) {
  // In "1:a," and "1:a,,2:b" the first entry is good, so they show that a later fault also leaves
  // keys empty. The twenty nines do not fit 64 bits.
  for (const char *bad : {"x:a", "5", "1:nosuchkey", "-1:a", "", "1:a,", "1:a,,2:b", ":a",
                          "99999999999999999999:a", "1:"}) {
    std::vector<ScriptedKey> keys;
    std::string error;
    EXPECT_FALSE(hosted::parseKeyScript(bad, keys, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_TRUE(keys.empty()) << bad;
  }
}

TEST(KeyScript, ReadsEntriesInAnyOrder) {
  std::vector<ScriptedKey> keys;
  std::string error;
  // The entries come out by retrace: 0:esc, 0:enter, 100:a, 250:ctrl+break. Esc stays before enter
  // as written, and the space after the first comma is ignored.
  ASSERT_TRUE(hosted::parseKeyScript("250:ctrl+break, 0:esc,100:a,0:enter", keys, error)) << error;
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].retrace, 0u);
  EXPECT_EQ(keys[0].word, 0x011B);
  EXPECT_EQ(keys[1].retrace, 0u);
  EXPECT_EQ(keys[1].word, 0x1C0D);
  EXPECT_EQ(keys[2].retrace, 100u);
  EXPECT_EQ(keys[3].retrace, 250u);
  EXPECT_TRUE(keys[3].ctrlBreak);
}

// pcrun itself, on command lines it must refuse: the fake program would
// leave a file behind if it were ever started.
class PcrunRefuses : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be an array of its own and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pcrun-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    program_ = folder_ + "/fake";
    // The unnamed stream is closed at the end of the statement. The script is then complete, and
    // no descriptor open for writing stands in the way of running it.
    std::ofstream(program_) << "#!/bin/sh\ntouch '" << folder_ << "/ran'\n";
    ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
  }
  void TearDown() override {
    // Removes the script, the marker, the captured output and whatever else a test put in the
    // folder.
    const std::string command = "rm -rf '" + folder_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  // Runs pcrun with the arguments; returns its exit status and its standard error.
  int run(std::vector<std::string> args, std::string &errorText) {
    // args is taken by value, so the caller's list stays without the pcrun path put in front here.
    args.insert(args.begin(), STARS_PCRUN_PATH);
    std::vector<char *> argv;
    for (std::string &s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string errorPath = folder_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error goes to a file, not a pipe, so pcrun cannot stall on a full pipe while the
    // test waits for it. O_TRUNC drops the text of the run before.
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // -1 stands for a pcrun that could not be spawned or was ended by a signal. It matches no exit
    // status, as those are 0 to 255. In this first case errorText keeps its old value.
    if (spawned != 0) return -1;
    int status = 0;
    // The wait comes before the file is read, so everything pcrun wrote is there.
    waitpid(child, &status, 0);
    std::stringstream text;
    text << std::ifstream(errorPath).rdbuf();
    errorText = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The marker stays until TearDown, so once the program has run, every later check in the same
  // test fails too.
  bool programRan() const { return access((folder_ + "/ran").c_str(), F_OK) == 0; }

  std::string folder_;
  std::string program_;
};

TEST_F(PcrunRefuses, BadCommandLinesBeforeStartingAnything) {
  const struct {
    std::vector<std::string> options;
    int status;
    const char *fragment;
  } cases[] = {
      {{"--keys=1:nosuchkey"}, hosted::kExitUsage, "unknown key name"},
      {{"--shot=5"}, hosted::kExitUsage, "no ':'"},
      {{"--bogus"}, hosted::kExitUsage, "unknown option"},
      {{"--shot=1:/nonexistent-folder/a.png"}, hosted::kExitUsage, "cannot be written"},
      {{"--stats=/nonexistent-folder/s.json"}, hosted::kExitUsage, "cannot be written"},
      {{"--shot=1:/tmp"}, hosted::kExitUsage, "a folder"},
      {{"--shot-at-exit=/tmp"}, hosted::kExitUsage, "a folder"},
      {{"--shot=9223372036854775807:a.png"}, hosted::kExitUsage, "past the last one"},
      {{"--keys=1:a,,2:b"}, hosted::kExitUsage, "empty entry"},
      {{"--mode=80"}, hosted::kExitUsage, "00 to 7F"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.options;
    // The program is one that would run, so a pcrun that let the bad option through would leave
    // the marker behind.
    args.push_back(program_);
    std::string errorText;
    EXPECT_EQ(run(args, errorText), c.status) << c.options[0];
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(errorText.rfind("pcrun: ", 0), 0u) << errorText;
    EXPECT_NE(errorText.find(c.fragment), std::string::npos) << errorText;
    EXPECT_FALSE(programRan()) << c.options[0];
  }
}

// A FIFO is refused before the run: opened for writing, it would hold pcrun
// until someone reads it. A reader is kept open here so that a pcrun that
// took the FIFO would run the program rather than hang the test.
TEST_F(PcrunRefuses, FifosAsOutputs) {
  const std::string fifo = folder_ + "/fifo.mkv";  // a name a recording takes too
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // O_NONBLOCK lets the open return at once; without it, opening a FIFO for reading waits for a
  // writer, and there is none yet.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const std::string &option :
       {"--stats=" + fifo, "--shot=1:" + fifo, "--shot-at-exit=" + fifo, "--record=" + fifo}) {
    std::string errorText;
    EXPECT_EQ(run({option, program_}, errorText), hosted::kExitUsage) << option;
    EXPECT_NE(errorText.find("a FIFO"), std::string::npos) << option << ": " << errorText;
    EXPECT_FALSE(programRan()) << option;
  }
  close(reader);
}

TEST_F(PcrunRefuses, RunsTooBigForTheMachineWithTheUsageStatus) {
  // These are the command lines RunsTooBigForTheMachineAreRefused gives to parseOptions, here
  // passed to a real process. That is why the keys are split to fit the system's limit on one
  // argument.
  for (std::vector<std::string> args : overLimitCommandLines()) {
    args.push_back(program_);
    std::string errorText;
    EXPECT_EQ(run(args, errorText), hosted::kExitUsage) << errorText;
    EXPECT_NE(errorText.find("at most"), std::string::npos) << errorText;
    EXPECT_FALSE(programRan());
  }
}

TEST_F(PcrunRefuses, ProgramsThatCannotBeStarted) {
  std::string errorText;
  // A name with a slash is taken as a path and one without is searched for. The two failures share
  // an exit status but have different messages.
  EXPECT_EQ(run({folder_ + "/missing"}, errorText), hosted::kExitNotFound);
  EXPECT_NE(errorText.find("no such file"), std::string::npos) << errorText;
  EXPECT_EQ(run({"no-such-program-anywhere"}, errorText), hosted::kExitNotFound);
  EXPECT_NE(errorText.find("not found"), std::string::npos) << errorText;
  // A bare name is not looked for in the current directory, which may hold anything.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The child inherits this directory, so an executable called fake really is within its reach and
  // still must not be found. STARS_PCRUN_PATH has to lead to pcrun from here too, as posix_spawn
  // does no search.
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  EXPECT_EQ(run({"fake"}, errorText), hosted::kExitNotFound);
  EXPECT_NE(errorText.find("fake: program not found"), std::string::npos) << errorText;
  // The working directory belongs to the whole process, so it is put back before anything else
  // depends on it.
  ASSERT_EQ(chdir(here), 0);
  // Without its execute bits the file exists but cannot be run, a third message under the same
  // status.
  ASSERT_EQ(chmod(program_.c_str(), 0644), 0);
  EXPECT_EQ(run({program_}, errorText), hosted::kExitNotFound);
  EXPECT_NE(errorText.find("not an executable"), std::string::npos) << errorText;
  EXPECT_FALSE(programRan());
}

TEST_F(PcrunRefuses, OutputCheckLeavesFilesAsTheyWere) {
  // The outputs are checked before the program is looked for, which fails
  // here: a new file must not be left behind, an old one not be truncated.
  std::string errorText;
  const std::string shot = folder_ + "/shot.png";
  const std::string stats = folder_ + "/stats.json";
  std::ofstream(stats) << "kept";
  // kExitNotFound shows that both outputs passed their check and that the run failed at the
  // missing program, after any test file would have been made.
  EXPECT_EQ(run({"--shot=1:" + shot, "--stats=" + stats, folder_ + "/missing"}, errorText),
            hosted::kExitNotFound);
  // The shot did not exist before, so a check that tries a path by creating it has to remove it
  // again.
  EXPECT_NE(access(shot.c_str(), F_OK), 0);
  std::stringstream kept;
  kept << std::ifstream(stats).rdbuf();
  EXPECT_EQ(kept.str(), "kept");
}

TEST_F(PcrunRefuses, HelpListsOptionsAndKeys) {
  const std::string outputPath = folder_ + "/help";
  // The shell does the redirecting because run() sends standard output to /dev/null. With 2>&1 the
  // test accepts the help on either stream.
  const std::string command = std::string(STARS_PCRUN_PATH) + " --help > '" + outputPath + "' 2>&1";
  ASSERT_EQ(system(command.c_str()), 0);
  std::stringstream help;
  help << std::ifstream(outputPath).rdbuf();
  // Besides the options, the help must give the formula that widens a 6-bit colour to 8 bits,
  // where 3Fh becomes FCh | 03h = FFh, and the exact VGA period that RefreshRatesAreExactFractions
  // expects.
  for (const char *fragment :
       {"--display=", "--clock=", "--mode=", "--keys=", "--shot=", "--shot-at-exit=", "--stats=",
        "--timeout=", "--hold", "--append=", "--record=", "--record-scale=", "--scale=",
        "ctrl+break", "(v << 2) | (v >> 4)", "14368000000/1007 ns", "124", "127"}) {
    EXPECT_NE(help.str().find(fragment), std::string::npos) << fragment;
  }
}

}  // namespace
