// display_driver.cpp: drives a display the way the machine's front thread does,
// with made-up frames, so that the displays are tested without the machine.
// Usage: display_driver window|terminal [--text | --lines] [--hold] [--keys FILE]
//        [--scale sharp|nearest|integer]
// Shows a picture framed in white, half a blue ramp and half black with a few
// single-pixel stars (or a text screen, or white lines one pixel high on
// every fourth row from row 2), at the retrace rate until a key:
// then writes the key words typed to FILE, one hex word a line, and ends with
// 0; 255 after Ctrl-Break; 120 when the window was closed; 143 on SIGTERM.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "hosted/display/display.h"
#include "hosted/machine/config.h"

namespace {

struct Recorder : hosted::KeySink {
  std::vector<uint16_t> words;
  bool ctrlBreak = false;
  void typeKeystroke(uint16_t word) override { words.push_back(word); }
  void typeCtrlBreak() override {
    words.push_back(0);
    ctrlBreak = true;
  }
};

void makePicture(hosted::Frame &frame, uint64_t retrace) {
  frame.kind = pc::FrameKind::Pixels;
  frame.mode = 0x13;
  // Colour 0 black, 1-64 a blue ramp, 255 white.
  for (int i = 1; i <= 64; ++i) frame.dac[i][2] = static_cast<uint8_t>(i - 1);
  frame.dac[255][0] = frame.dac[255][1] = frame.dac[255][2] = 63;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // A left half in the ramp, a right half black, for the stars.
      frame.pixels[y * 320 + x] = x < 160 ? static_cast<uint8_t>(1 + y * 63 / 199) : 0;
    }
  }
  // A white frame round the edge, so that a shot shows where the screen is.
  for (int x = 0; x < 320; ++x) frame.pixels[x] = frame.pixels[199 * 320 + x] = 255;
  for (int y = 0; y < 200; ++y) frame.pixels[y * 320] = frame.pixels[y * 320 + 319] = 255;
  // Single white pixels that move a little every retrace.
  for (int i = 0; i < 12; ++i) {
    const int x = 170 + static_cast<int>((i * 37 + retrace) % 140);
    const int y = (i * 53 + 7) % 200;
    frame.pixels[y * 320 + x] = 255;
  }
}

void makeLines(hosted::Frame &frame) {
  frame.kind = pc::FrameKind::Pixels;
  frame.mode = 0x13;
  frame.dac[255][0] = frame.dac[255][1] = frame.dac[255][2] = 63;
  for (int y = 0; y < 200; ++y) {
    memset(frame.pixels + y * 320, y % 4 == 2 ? 255 : 0, 320);
  }
}

void makeText(hosted::Frame &frame) {
  frame.kind = pc::FrameKind::Text;
  frame.mode = 3;
  for (auto &cell : frame.text) cell = 0x0720;
  const char *lines[] = {"C:\\>stars", "^C", "\xC9\xCD\xCD\xBB box"};
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; lines[row][i]; ++i) {
      frame.text[row * 80 + i] =
          static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(lines[row][i]));
    }
  }
  frame.cursorRow = 3;
  frame.cursorColumn = 0;
}

// As the machine does: on SIGTERM the display puts the terminal back.
hosted::Display *gDisplay = nullptr;

void onTerminate(int) {
  if (gDisplay) gDisplay->emergencyRestore();
  _exit(128 + SIGTERM);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: display_driver window|terminal [--text] [--hold] [--keys FILE]\n");
    return hosted::kExitUsage;
  }
  bool text = false, hold = false, lines = false;
  hosted::ScaleKind scale = hosted::ScaleKind::Sharp;
  std::string keysPath;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--text") == 0)
      text = true;
    else if (strcmp(argv[i], "--lines") == 0)
      lines = true;
    else if (strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      const std::string name = argv[++i];
      scale = name == "nearest"   ? hosted::ScaleKind::Nearest
              : name == "integer" ? hosted::ScaleKind::Integer
                                  : hosted::ScaleKind::Sharp;
    } else if (strcmp(argv[i], "--hold") == 0)
      hold = true;
    else if (strcmp(argv[i], "--keys") == 0 && i + 1 < argc)
      keysPath = argv[++i];
  }
  char error[256] = "";
  std::unique_ptr<hosted::Display> display =
      strcmp(argv[1], "window") == 0 ? hosted::makeWindowDisplay(scale, error, sizeof error)
                                     : hosted::makeTerminalDisplay(error, sizeof error);
  if (!display) {
    fprintf(stderr, "display_driver: %s\n", error);
    return 1;
  }
  gDisplay = display.get();
  signal(SIGTERM, onTerminate);
  auto frame = std::make_unique<hosted::Frame>();
  Recorder keys;
  int status = 0;
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (uint64_t retrace = 0;; ++retrace) {
    frame->retrace = retrace;
    if (text)
      makeText(*frame);
    else if (lines)
      makeLines(*frame);
    else
      makePicture(*frame, retrace);
    display->show(*frame);
    if (!display->pump(keys)) {
      status = hosted::kExitClosed;
      break;
    }
    if (!keys.words.empty()) {
      status = keys.ctrlBreak ? 255 : 0;
      break;
    }
    next.tv_nsec += 14268123;  // about one retrace at 70.0863 Hz
    while (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  display->finish(*frame, hold, keys);
  gDisplay = nullptr;
  display.reset();
  if (!keysPath.empty()) {
    if (FILE *f = fopen(keysPath.c_str(), "w")) {
      for (uint16_t word : keys.words) fprintf(f, "%04X\n", word);
      fclose(f);
    }
  }
  return status;
}
