// options.cpp: pcrun's command line turned into a Config (the key script's
// syntax and names are the PC's, pc/script.h).
// Every option is one argument (--name or --name=value); the first argument
// that is not an option, or the one after "--", is the program.
#include <stdint.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "hosted/pcrun/options.h"

namespace hosted {
namespace {

// A mode number in hex: digits with an optional 0x prefix or h suffix, 00h to 7Fh
// (bit 7 of the BIOS mode byte asks to keep the screen, so it is no mode).
bool parseMode(std::string_view text, uint8_t &mode) {
  // The size test leaves a bare 0x as it is, so that it fails below at the x. Prefix and suffix
  // exclude each other: 0x13 and 13h both become 13, while 0x13h keeps its h and is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  } else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) {
    text.remove_suffix(1);
  }
  // from_chars skips no spaces and takes no sign for an unsigned value, and stop must reach end,
  // so 3z is refused. No digits at all (a lone h) and a number too large for unsigned come back as
  // a fault. mode is written only on success: 13h gives 0x13, while 80 is past 0x7F.
  unsigned value = 0;
  const char *end = text.data() + text.size();
  const auto [stop, fault] = std::from_chars(text.data(), end, value, 16);
  if (fault != std::errc() || stop != end || value > 0x7F) return false;
  mode = static_cast<uint8_t>(value);
  return true;
}

// A positive decimal number of seconds such as 5, 2.5 or .5: digits and at
// most one point with digits after it, which is narrower than what the
// library reads (no sign, exponent, "inf" or "5.").
bool parseSeconds(std::string_view text, double &seconds) {
  // Without a point, find gives npos and whole is the entire text. 2.5 splits into 2 and 5, and .5
  // into nothing and 5; in 1.2.3 the fraction is 2.3, whose second point the digit test refuses.
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.size() > 9) return false;  // beyond a few years: surely a slip
  if (point != std::string_view::npos && fraction.empty()) return false;
  // True for an empty part as well, which is what lets both .5 and 5 through; the empty text
  // therefore needs its own test below.
  const auto digits = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (text.empty() || !digits(whole) || !digits(fraction)) return false;
  // Only digits and a point are left by now, so what is still refused is zero (0 or 0.0) and a
  // value the library reports as out of range. from_chars reads the point the same way in every
  // locale.
  double value = 0;
  const char *end = text.data() + text.size();
  const auto [stop, fault] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (fault != std::errc() || stop != end || value <= 0) return false;
  seconds = value;
  return true;
}

bool parseDisplay(std::string_view value, DisplayKind &kind) {
  if (value == "auto") {
    kind = DisplayKind::Auto;
  } else if (value == "window") {
    kind = DisplayKind::Window;
  } else if (value == "terminal") {
    kind = DisplayKind::Terminal;
  } else if (value == "none") {
    kind = DisplayKind::None;
  } else {
    return false;
  }
  return true;
}

bool parseClock(std::string_view value, pc::ClockKind &kind) {
  if (value == "real") {
    kind = pc::ClockKind::Real;
  } else if (value == "step") {
    kind = pc::ClockKind::Step;
  } else {
    return false;
  }
  return true;
}

// refreshHost is set on each call, so the last --refresh wins: host followed by 60 ends with
// refreshHost false and the rate 60. It is set even when the rate then proves bad, but
// parseOptions fails as a whole in that case.
bool parseRefresh(std::string_view value, Config &config) {
  config.refreshHost = value == "host";
  if (value == "vga" || value == "host") {
    config.period = pc::kVgaPeriod;  // host: until the display says its rate
    return true;
  }
  return pc::parseRefreshRate(value, config.period);
}

bool parseScale(std::string_view value, ScaleKind &kind) {
  if (value == "sharp") {
    kind = ScaleKind::Sharp;
  } else if (value == "nearest") {
    kind = ScaleKind::Nearest;
  } else if (value == "integer") {
    kind = ScaleKind::Integer;
  } else {
    return false;
  }
  return true;
}

// What a recording needs that the options alone can tell.
bool checkRecording(const Config &config, std::string &error) {
  // Called once the options are all read, so --record-scale may stand before --record. A
  // recordScale of 0 means none was given: parseOptions stores nothing below 2.
  if (config.recordPath.empty()) {
    if (config.recordScale == 0) return true;
    error = "--record-scale needs --record=FILE";
    return false;
  }
  if (config.refreshHost) {
    // A video's rate is the run's choice, not whichever display it ran on.
    error =
        "--record takes the rate of --refresh=vga or a rate in Hz (such as --refresh=60), "
        "not --refresh=host";
    return false;
  }
  if (recordFormatOf(config.recordPath) == RecordFormat::Unknown) {
    error = "--record: " + config.recordPath +
            ": unknown kind of video (name it .mkv for lossless FFV1 or .mp4 for H.264)";
    return false;
  }
  return true;
}

// The shot joins config.shots only after both checks, so a refused value adds nothing and repeated
// options gather in the order given. path is only a view, so the shot keeps a string of its own.
bool parseShot(std::string_view value, Config &config, std::string &error) {
  pc::Shot shot;
  std::string_view path;
  if (!pc::splitRetrace(value, shot.retrace, path, error, "shot")) return false;
  if (path.empty()) {
    error = "shot '" + std::string(value) + "' names no file";
    return false;
  }
  shot.path = std::string(path);
  config.shots.push_back(std::move(shot));
  return true;
}

}  // namespace

// Reads argv from left to right into config, and succeeds only by reaching a program, through the
// two checks that see the finished config. An option that holds one value keeps the last one
// given, while --shot adds to a list. On failure config may be partly filled, so the caller must
// not use it. --help and --version are unknown here; main answers them first.
bool parseOptions(int argc, char **argv, Config &config, int &programIndex, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      if (i + 1 >= argc) {
        error = "no program given after '--' (usage: pcrun [options] [--] PROGRAM [ARGUMENTS...])";
        return false;
      }
      programIndex = i + 1;
      return checkLimits(config, error) && checkRecording(config, error);
    }
    if (arg.empty() || arg[0] != '-') {
      programIndex = i;
      return checkLimits(config, error) && checkRecording(config, error);
    }
    // Only the first = splits, so --shot=5:a=b.png has the value 5:a=b.png. hasValue is kept apart
    // from an empty value because --append= and --append mean different things.
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view value = hasValue ? arg.substr(equals + 1) : std::string_view();
    const auto needsValue = [&](const char *shape) {
      if (hasValue && !value.empty()) return true;
      error = "option " + std::string(name) + " needs a value: " + std::string(name) + "=" + shape;
      return false;
    };
    // The result is always false, so that a caller can set the message and fail in one return
    // statement.
    const auto badValue = [&](const char *expected) {
      error = "bad value '" + std::string(value) + "' for " + std::string(name) + " (expected " +
              expected + ")";
      return false;
    };

    if (name == "--display") {
      if (!needsValue("auto|window|terminal|none")) return false;
      if (!parseDisplay(value, config.display)) return badValue("auto, window, terminal or none");
    } else if (name == "--scale") {
      if (!needsValue("sharp|nearest|integer")) return false;
      if (!parseScale(value, config.scale)) return badValue("sharp, nearest or integer");
    } else if (name == "--record") {
      if (!needsValue("FILE")) return false;
      config.recordPath = std::string(value);
    } else if (name == "--record-scale") {
      if (!needsValue("N")) return false;
      uint64_t scale = 0;
      // Zero must stay out, since checkRecording takes it for no factor given. The range test also
      // makes the cast to int below lossless; 3 passes the lower bound but fails as odd.
      if (!pc::parseCount(value, scale) || scale < 2 || scale > kRecordScaleMax || scale % 2) {
        return badValue("an even factor from 2 to 16");
      }
      config.recordScale = static_cast<int>(scale);
    } else if (name == "--refresh") {
      if (!needsValue("vga|host|HZ")) return false;
      if (!parseRefresh(value, config)) {
        return badValue((std::string("vga, host, or ") + pc::kRefreshRateWords).c_str());
      }
    } else if (name == "--clock") {
      if (!needsValue("real|step")) return false;
      if (!parseClock(value, config.clock)) return badValue("real or step");
    } else if (name == "--mode") {
      if (!needsValue("HEX")) return false;
      if (!parseMode(value, config.mode)) {
        return badValue("a mode number in hex from 00 to 7F, such as 3, 13h or 0x13");
      }
    } else if (name == "--keys") {
      if (!needsValue("RETRACE:KEY,...")) return false;
      if (!parseKeyScript(value, config.keys, error)) {
        error = "--keys: " + error;
        return false;
      }
    } else if (name == "--shot") {
      if (!needsValue("RETRACE:FILE")) return false;
      if (!parseShot(value, config, error)) {
        error = "--shot: " + error;
        return false;
      }
    } else if (name == "--shot-at-exit") {
      if (!needsValue("FILE")) return false;
      config.shotAtExit = std::string(value);
    } else if (name == "--stats") {
      if (!needsValue("FILE")) return false;
      config.statsPath = std::string(value);
    } else if (name == "--timeout") {
      if (!needsValue("SECONDS")) return false;
      if (!parseSeconds(value, config.timeoutSeconds)) {
        return badValue("a positive number of seconds, such as 10 or 2.5");
      }
    } else if (name == "--append") {
      // needsValue would refuse an empty value, which is a real choice here, so only a missing =
      // is an error.
      if (!hasValue) {
        error = "option --append needs a value: --append=DIR[:DIR...], or --append= for none";
        return false;
      }
      config.append = std::string(value);
    } else if (name == "--hold") {
      if (hasValue) {
        error = "option --hold takes no value";
        return false;
      }
      config.hold = true;
    } else {
      error = "unknown option '" + std::string(arg) + "' (pcrun --help lists the options)";
      return false;
    }
  }
  error = "no program given (usage: pcrun [options] [--] PROGRAM [ARGUMENTS...])";
  return false;
}

}  // namespace hosted
