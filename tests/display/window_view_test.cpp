// window_view_test.cpp: the window under a virtual X server that the test
// starts on a free display of its own: the picture's shape and its stars in a
// shot of the screen, keys sent through the X server, closing, and the bell.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../e2e/shot_png.h"
#include "view_support.h"

namespace {

constexpr double kWait = 20;  // seconds: a bound on hangs, never a measure

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
  // Where anything is lit.
  Box lit() const {
    Box box;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (at(x, y) == 0) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
    return box;
  }
};

class WindowView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!view::haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    // -displayfd: the server picks a free display and writes its number.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    server_ = fork();
    if (server_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      setsid();
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // the server ends with the test
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    name_ = ":" + number;
    // An X error (a window gone between two requests) fails the check that
    // made it, not the whole test program.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    x_ = XOpenDisplay(name_.c_str());
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    if (server_ > 0) {
      kill(server_, SIGTERM);
      view::finish(server_, kWait);
    }
  }

  pid_t startDriver(const std::vector<std::string> &options, const view::Scratch &dir) {
    std::vector<std::string> argv = {DRIVER_PATH, "window", "--keys", dir / "keys.txt"};
    argv.insert(argv.end(), options.begin(), options.end());
    return view::start(argv, dir.path(), environment(), dir / "out");
  }
  pid_t startStars() { return view::start({STARS_PATH}, PROGRAMS_DIR, environment()); }
  // The system libraries under SDL (D-Bus, the X libraries it loads) keep
  // some memory to the end of the process: a sanitizer build must not count
  // that as our leak. Other faults still end the run with an error. The
  // driver lives outside the programs' folder, so it is told the module.
  std::vector<std::string> environment() const {
    return {"DISPLAY=" + name_, "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0",
            "STARS_WINDOW_RENDER=" + way_, "STARS_WINDOW_MODULE=" WINDOW_MODULE_PATH};
  }

  // The first mapped top-level window, once there is one.
  Window waitForWindow() {
    Window found = 0;
    view::waitUntil(
        [&] {
          Window root, parent, *children = nullptr;
          unsigned count = 0;
          XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count);
          for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable &&
                a.width > 100) {
              found = children[i];
            }
          }
          if (children) XFree(children);
          return found != 0;
        },
        kWait);
    if (found) {
      XSetInputFocus(x_, found, RevertToPointerRoot, CurrentTime);
      XSync(x_, False);
    }
    return found;
  }

  // What the window shows, in its own coordinates.
  Shot shoot(Window window) {
    Shot shot;
    XWindowAttributes a;
    if (!XGetWindowAttributes(x_, window, &a)) return shot;
    XImage *image = XGetImage(x_, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = a.width;
    shot.height = a.height;
    shot.rgb.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        shot.rgb[static_cast<size_t>(y) * a.width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
      }
    }
    XDestroyImage(image);
    return shot;
  }

  // A shot once the window shows something.
  Shot shootLit(Window window) {
    Shot shot;
    view::waitUntil(
        [&] {
          shot = shoot(window);
          return shot.lit().right >= 0;
        },
        kWait);
    return shot;
  }

  // Resizes the window and waits until what it shows is lit over the box
  // expected (the window repaints a little after the resize): the box seen.
  Box resize(Window window, int width, int height, const Box &expected) {
    XResizeWindow(x_, window, width, height);
    XSync(x_, False);
    Box box;
    view::waitUntil(
        [&] {
          const Shot shot = shoot(window);
          box = shot.lit();
          return shot.width == width && shot.height == height && box.left == expected.left &&
                 box.top == expected.top && box.right == expected.right &&
                 box.bottom == expected.bottom;
        },
        kWait);
    return box;
  }

  // The window's title as the window manager reads it.
  std::string title(Window window) {
    char *name = nullptr;
    std::string text;
    if (XFetchName(x_, window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
  }
  bool titleHas(Window window, const std::string &words) {
    return view::waitUntil([&] { return title(window).find(words) != std::string::npos; }, kWait);
  }

  // stars under pcrun in dir, which the window's keys save into.
  pid_t startStarsIn(const view::Scratch &dir, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> env = environment();
    env.insert(env.end(), extra.begin(), extra.end());
    return view::start({PCRUN_PATH, "--display=window", STARS_PATH}, dir.path(), env, "",
                       dir / "err");
  }

#ifdef TEST_RECORDER_PATH
  // stars in dir with the test recorder doing `mode`, its window lit, and a
  // key's recording started with Ctrl+F6; window is 0 if none came.
  pid_t startKeyRecording(const view::Scratch &dir, const std::string &mode, Window &window) {
    const pid_t stars = startStarsIn(
        dir, {"STARS_RECORD_MODULE=" TEST_RECORDER_PATH, "STARS_TEST_RECORDER=" + mode});
    window = waitForWindow();
    if (window) {
      shootLit(window);
      key("ctrl+F6");
    }
    return stars;
  }
#endif

  // The names in dir ending in extension, other than those in known, once
  // there is one: it is added to known.
  std::string newFile(const view::Scratch &dir, const std::string &extension,
                      std::vector<std::string> &known) {
    std::string found;
    view::waitUntil(
        [&] {
          for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(extension) &&
                std::find(known.begin(), known.end(), name) == known.end()) {
              found = name;
            }
          }
          return !found.empty();
        },
        kWait);
    if (!found.empty()) known.push_back(found);
    return found;
  }

  // Waits for the stars to move n times in the window.
  bool starsMove(Window window, int n) {
    for (int i = 0; i < n; ++i) {
      const Shot before = shoot(window);
      if (!view::waitUntil([&] { return shoot(window).rgb != before.rgb; }, kWait)) return false;
    }
    return true;
  }

  void key(const std::string &keys) {
    ASSERT_EQ(view::run({"env", "DISPLAY=" + name_, "xdotool", "key", keys}), 0);
  }

  pid_t server_ = -1;
  std::string name_;
  std::string way_;  // how the window draws: gpu, cpu, or its own choice
  Display *x_ = nullptr;
};

// What the window shows, drawn either way: by an SDL renderer (under Xvfb,
// OpenGL rasterised on the CPU) and by the window's own stretching.
class WindowDrawing : public WindowView, public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    way_ = GetParam();
    WindowView::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(Ways, WindowDrawing, ::testing::Values("gpu", "cpu"),
                         [](const auto &info) { return std::string(info.param); });

TEST_P(WindowDrawing, ShowsTheScreenAtFourToThreeWithSinglePixelPoints) {
  view::Scratch dir;
  const pid_t driver = startDriver({}, dir);
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  const Shot shot = shootLit(window);
  const Box box = shot.lit();  // the picture's white frame: all of the default window
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.width(), 960);
  EXPECT_EQ(box.height(), 720);
  // The stars: white points in the black right half, inside the frame.
  int white = 0;
  for (int y = box.top + 20; y < box.bottom - 20; ++y) {
    for (int x = box.left + box.width() / 2 + 20; x < box.right - 20; ++x) {
      white += shot.at(x, y) == 0xFFFFFF;
    }
  }
  EXPECT_GT(white, 0);
  // The stars move a pixel a retrace; after a while only where they are now
  // is lit (drawing only what changed leaves no trails): 12 stars of at
  // most 4 x 6 window pixels each, blended edges included.
  usleep(500000);
  const Shot later = shoot(window);
  int lit = 0;
  for (int y = box.top + 20; y < box.bottom - 20; ++y) {
    for (int x = box.left + box.width() / 2 + 20; x < box.right - 20; ++x) {
      lit += later.at(x, y) != 0;
    }
  }
  EXPECT_GT(lit, 0);
  EXPECT_LE(lit, 12 * 4 * 6);
  key("a");
  EXPECT_EQ(view::finish(driver, kWait), 0);
  EXPECT_EQ(view::readFile(dir / "keys.txt"), "1E61\n");
}

// One window opens, and it is the one that shows the picture: a renderer
// that needs a window of its own kind must not flash one up and replace it
// (a user sees it blink; anyone watching the first window sees nothing).
TEST_P(WindowDrawing, OpensOneWindow) {
  XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
  XSync(x_, False);
  view::Scratch dir;
  const pid_t driver = startDriver({}, dir);
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  EXPECT_GE(shootLit(window).lit().right, 0);
  key("Escape");
  EXPECT_EQ(view::finish(driver, kWait), 0);
  XSync(x_, False);
  std::vector<Window> mapped;
  while (XPending(x_)) {
    XEvent event;
    XNextEvent(x_, &event);
    if (event.type == MapNotify) mapped.push_back(event.xmap.window);
  }
  EXPECT_EQ(mapped, std::vector<Window>{window});
}

TEST_P(WindowDrawing, ResizedKeepsTheShapeWithBars) {
  view::Scratch dir;
  const pid_t driver = startDriver({}, dir);
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  shootLit(window);
  // Wide: bars left and right; tall: bars above and below.
  Box box = resize(window, 1000, 500, Box{167, 0, 167 + 666 - 1, 499});
  EXPECT_EQ(box.left, 167);
  EXPECT_EQ(box.width(), 666);
  EXPECT_EQ(box.height(), 500);
  box = resize(window, 400, 800, Box{0, 250, 399, 250 + 300 - 1});
  EXPECT_EQ(box.top, 250);
  EXPECT_EQ(box.width(), 400);
  EXPECT_EQ(box.height(), 300);
  key("Escape");
  EXPECT_EQ(view::finish(driver, kWait), 0);
  EXPECT_EQ(view::readFile(dir / "keys.txt"), "011B\n");
}

// White lines one pixel high on every fourth row, shown at 960 x 720: each
// line's light, summed over the window rows it reaches. Sharp scaling gives
// every line the same (3.6 rows' worth), drawn either way, and both ways the
// same picture; nearest neighbour makes lines 3 or 4 rows tall.
TEST_F(WindowView, SharpScalingGivesEveryRowTheSameLight) {
  struct Case {
    const char *way, *scale;
    bool even;
  } cases[] = {
      {"cpu", "sharp", true},
      {"gpu", "sharp", true},
      {"cpu", "nearest", false},
  };
  std::vector<std::vector<double>> sharpRows;  // the light of each window row
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.way) + " " + c.scale);
    way_ = c.way;
    view::Scratch dir;
    const pid_t driver = startDriver({"--lines", "--scale", c.scale}, dir);
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u);
    const Shot shot = shootLit(window);
    ASSERT_EQ(shot.width, 960);
    ASSERT_EQ(shot.height, 720);
    std::vector<double> rows(720, 0);
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 960; ++x) {
        const uint32_t p = shot.at(x, y);
        rows[y] += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
      }
    }
    // The lines are the runs of lit rows, dark rows between them.
    std::vector<double> lines;
    for (int y = 0; y < 720; ++y) {
      if (rows[y] == 0) continue;
      if (y == 0 || rows[y - 1] == 0) lines.push_back(0);
      lines.back() += rows[y];
    }
    ASSERT_EQ(lines.size(), 50u);
    const double least = *std::min_element(lines.begin(), lines.end());
    const double most = *std::max_element(lines.begin(), lines.end());
    if (c.even) {
      EXPECT_LT(most / least, 1.06);
      sharpRows.push_back(rows);
    } else {
      EXPECT_GT(most / least, 1.25);
    }
    key("a");
    EXPECT_EQ(view::finish(driver, kWait), 0);
  }
  ASSERT_EQ(sharpRows.size(), 2u);
  for (int y = 0; y < 720; ++y) {
    EXPECT_NEAR(sharpRows[0][y], sharpRows[1][y], 960 * 3 * 4.0) << "row " << y;
  }
}

// Whole factors only: 3 x 3 in 960 x 720 (the shape nearest 4:3 that fits),
// 3 across and 4 down in 1000 x 850, centred with black around.
TEST_P(WindowDrawing, IntegerScalingUsesWholeFactors) {
  view::Scratch dir;
  const pid_t driver = startDriver({"--scale", "integer"}, dir);
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  const Box box = shootLit(window).lit();
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 60);
  EXPECT_EQ(box.width(), 960);
  EXPECT_EQ(box.height(), 600);
  const Box taller = resize(window, 1000, 850, Box{20, 25, 20 + 960 - 1, 25 + 800 - 1});
  EXPECT_EQ(taller.width(), 960);
  EXPECT_EQ(taller.height(), 800);
  key("a");
  EXPECT_EQ(view::finish(driver, kWait), 0);
}

TEST_F(WindowView, CtrlPauseIsCtrlBreak) {
  view::Scratch dir;
  const pid_t driver = startDriver({}, dir);
  ASSERT_NE(waitForWindow(), 0u);
  key("ctrl+Pause");
  EXPECT_EQ(view::finish(driver, kWait), 255);
}

TEST_F(WindowView, ClosingTheWindowEndsTheRun) {
  view::Scratch dir;
  const pid_t driver = startDriver({}, dir);
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  // What a window manager sends when the close button is pressed.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x_, window, False, NoEventMask, &event);
  XSync(x_, False);
  EXPECT_EQ(view::finish(driver, kWait), 120);
}

// The automatic display opens the window beside the program: a lock lost
// while the window is being made is found by the display thread too, which
// must still carry out the end.
TEST_F(WindowView, ALockLostAsTheWindowOpensEndsTheRun) {
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    view::Scratch dir;
    const pid_t run = view::start({PCRUN_PATH, "--clock=step", TEST_CHILD_PATH, "lose-lock"},
                                  dir.path(), environment(), "", dir / "err");
    EXPECT_EQ(view::finish(run, kWait), 123);  // the status of a lock lost
    EXPECT_NE(view::readFile(dir / "err").find("cannot be taken"), std::string::npos)
        << view::readFile(dir / "err");
  }
}

TEST_P(WindowDrawing, TextScreenIsWrittenOutWhenTheWindowCloses) {
  view::Scratch dir;
  const pid_t driver = startDriver({"--text"}, dir);
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  shootLit(window);
  key("space");
  EXPECT_EQ(view::finish(driver, kWait), 0);
  EXPECT_EQ(view::readFile(dir / "out"), "C:\\>stars\n^C\n╔══╗ box\n");
}

// stars itself, started directly in the folder of the programs: the picture
// inside the 4:3 area of a wide window, stars that move from shot to shot,
// and the two ways to end.
TEST_P(WindowDrawing, StarsRunsInTheWindow) {
  const pid_t stars = startStars();
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  const Shot first = shootLit(window);
  EXPECT_TRUE(view::waitUntil([&] { return shoot(window).rgb != first.rgb; }, kWait));
  // In a wide window nothing is lit beyond the 4:3 area in the middle.
  XResizeWindow(x_, window, 1000, 500);
  XSync(x_, False);
  Shot wide;
  EXPECT_TRUE(view::waitUntil(
      [&] {
        wide = shoot(window);
        const Box box = wide.lit();
        return wide.width == 1000 && wide.height == 500 && box.left >= 167 &&
               box.right <= 167 + 666 - 1 && box.right > box.left;
      },
      kWait));
  key("space");
  EXPECT_EQ(view::finish(stars, kWait), 0);
}

// picdraw started directly keeps its picture up once it has ended, until a
// PC key; a signal ends the hold too, as it would any run. The window's own
// keys work on the held picture and leave it up.
TEST_F(WindowView, PicdrawStartedDirectlyHoldsItsPicture) {
  struct Case {
    const char *name;
    int signal;  // 0: a key ends the hold
    int status;
    bool hostKeys;  // the window's own keys first
  } cases[] = {{"key", 0, 0, false},
               {"SIGTERM", SIGTERM, 128 + SIGTERM, false},
               {"host keys, then a key", 0, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const view::Scratch dir;  // where the shot keys save
    const pid_t picdraw = view::start({PICDRAW_PATH, "frond.pak"}, dir.path(), environment());
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u);
    shootLit(window);
    usleep(300000);  // the loader is long done; the window stays
    ASSERT_EQ(waitpid(picdraw, nullptr, WNOHANG), 0);
    if (c.hostKeys) {
      const Shot held = shoot(window);
      std::vector<std::string> known;
      for (const char *keys : {"Print", "ctrl+F5"}) {
        key(keys);
        const std::string name = newFile(dir, ".png", known);
        ASSERT_FALSE(name.empty()) << keys;
        EXPECT_TRUE(titleHas(window, "saved " + dir / name)) << title(window);
      }
      key("ctrl+F6");
      EXPECT_TRUE(titleHas(window, "nothing more to record")) << title(window);
      EXPECT_EQ(waitpid(picdraw, nullptr, WNOHANG), 0);
      EXPECT_EQ(shoot(window).rgb, held.rgb);
    }
    if (c.signal) {
      kill(picdraw, c.signal);
    } else {
      key("space");
    }
    EXPECT_EQ(view::finish(picdraw, kWait), c.status);
    // Gone before the next case looks for its window.
    view::waitUntil(
        [&] {
          XWindowAttributes a;
          return XGetWindowAttributes(x_, window, &a) == 0;
        },
        kWait);
  }
}

// The sounds in what SDL's disk audio driver wrote: 16-bit samples in the
// host's order, one channel, 48 kHz, as the window asks for them. A sound is
// a stretch of samples that are not zero, with more than 10 ms of silence
// on each side.
struct Sound {
  size_t length = 0;   // samples
  int crossings = 0;   // changes of sign
  bool square = true;  // every sample of one height, + or -
  double ms() const { return length * 1000.0 / 48000; }
  double hz() const { return crossings / 2.0 / (length / 48000.0); }
};

std::vector<Sound> soundsIn(const std::string &bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  memcpy(samples.data(), bytes.data(), samples.size() * 2);
  constexpr size_t kSilence = 480;
  std::vector<Sound> sounds;
  size_t quiet = kSilence + 1;  // zeros since the last sample that was not
  int16_t height = 0, last = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int16_t s = samples[i];
    if (s == 0) {
      ++quiet;
      continue;
    }
    if (quiet > kSilence) {
      sounds.push_back(Sound{});
      height = static_cast<int16_t>(s < 0 ? -s : s);
      last = s;
    } else {
      sounds.back().length += quiet;  // a short gap belongs to the sound
      if (quiet > 0) sounds.back().square = false;
    }
    quiet = 0;
    Sound &sound = sounds.back();
    ++sound.length;
    if (s != height && s != -height) sound.square = false;
    if ((s < 0) != (last < 0)) ++sound.crossings;
    last = s;
  }
  return sounds;
}

// The PC's beep on BEL: timer 2 at 1 193 182 Hz / 1331 for 31/64 s. Bells
// that ring while it sounds are part of it; one that rings after it is a
// beep of its own; a run without a bell never opens the sound device.
TEST_F(WindowView, TheBellIsThePcsBeep) {
  view::Scratch damaged;
  {
    FILE *f = fopen((damaged / "frond.pak").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite("FORM\0\0\0\4ILBM", 1, 12, f);  // a FORM with nothing in it
    fclose(f);
  }
  struct Case {
    const char *name;
    std::vector<std::string> argv;  // after pcrun --display=window
    std::string dir;
    int beeps;  // -1: no sound device opened at all
  } cases[] = {
      {"picdraw run by stars, on a damaged picture",
       {"--keys=1:esc", "--append=" PROGRAMS_DIR, STARS_PATH},
       damaged.path(),
       1},
      {"three bells at once", {TEST_CHILD_PATH, "bells", "3", "0"}, "", 1},
      {"three bells in a third of a second", {TEST_CHILD_PATH, "bells", "3", "10"}, "", 1},
      {"two bells a second apart", {TEST_CHILD_PATH, "bells", "2", "70"}, "", 2},
      {"stars with its picture: no bell", {"--keys=1:esc", STARS_PATH}, PROGRAMS_DIR, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    view::Scratch dir;
    std::vector<std::string> argv = {PCRUN_PATH, "--display=window"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::vector<std::string> env = environment();
    env.push_back("SDL_AUDIODRIVER=disk");
    env.push_back("SDL_DISKAUDIOFILE=" + dir / "bell.raw");
    const pid_t run =
        view::start(argv, c.dir.empty() ? dir.path() : c.dir, env, dir / "out", dir / "err");
    ASSERT_EQ(view::finish(run, kWait), 0) << view::readFile(dir / "err");
    if (c.beeps < 0) {
      EXPECT_NE(access((dir / "bell.raw").c_str(), F_OK), 0) << "the sound device was opened";
      continue;
    }
    const std::vector<Sound> sounds = soundsIn(view::readFile(dir / "bell.raw"));
    ASSERT_EQ(static_cast<int>(sounds.size()), c.beeps);
    for (const Sound &sound : sounds) {
      EXPECT_TRUE(sound.square);
      EXPECT_NEAR(sound.ms(), 484.4, 1.0);
      EXPECT_NEAR(sound.hz(), 896.4, 1.0);
    }
  }
}

// Where no sound can be made, the bell is silent: the run goes on and ends
// as it would, with nothing said about it.
TEST_F(WindowView, TheBellIsSilentWithoutASoundDevice) {
  struct Case {
    const char *name;
    std::vector<std::string> environment;
  } cases[] = {
      {"no such audio driver", {"SDL_AUDIODRIVER=nonesuch"}},
      {"ALSA without the device", {"SDL_AUDIODRIVER=alsa", "AUDIODEV=nonesuch"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    view::Scratch dir;
    std::vector<std::string> env = environment();
    env.insert(env.end(), c.environment.begin(), c.environment.end());
    const pid_t run =
        view::start({PCRUN_PATH, "--display=window", TEST_CHILD_PATH, "bells", "1", "0"},
                    dir.path(), env, dir / "out", dir / "err");
    EXPECT_EQ(view::finish(run, kWait), 0);
    EXPECT_EQ(view::readFile(dir / "out"), "\a");
    EXPECT_EQ(view::readFile(dir / "err"), "");
  }
}

TEST_F(WindowView, StarsEndsWith255OnCtrlPause) {
  const pid_t stars = startStars();
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  shootLit(window);
  key("ctrl+Pause");
  EXPECT_EQ(view::finish(stars, kWait), 255);
}

// Print Screen and Ctrl+F5 each save the screen as --shot writes it, named
// by the time in the current folder, and reach no one: stars, which ends on
// any key, flies on.
TEST_F(WindowView, ShotKeysSaveTheScreenAndTheDemoFliesOn) {
  const view::Scratch dir;
  ASSERT_EQ(view::run({PCRUN_PATH, "--display=none", "--clock=step", "--keys=5:esc",
                       "--shot=3:" + dir / "frond.png", PICDRAW_PATH, "frond.pak"}),
            0);
  const ::Shot frond = readShot(dir / "frond.png");
  ASSERT_TRUE(frond.ok);
  const pid_t stars = startStarsIn(dir);
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  shootLit(window);
  ASSERT_TRUE(starsMove(window, 2));  // the picture is drawn, the stars fly
  std::vector<std::string> known = {"frond.png"};
  for (const char *keys : {"Print", "ctrl+F5"}) {
    SCOPED_TRACE(keys);
    key(keys);
    const std::string name = newFile(dir, ".png", known);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(titleHas(window, "saved " + dir / name)) << title(window);
    ::Shot shot;
    ASSERT_TRUE(view::waitUntil([&] { return (shot = readShot(dir / name)).ok; }, kWait));
    int lit = 0;
    for (size_t i = 0; i < frond.pixels.size(); ++i) {
      const uint8_t picture = frond.pixels[i], seen = shot.pixels[i];
      if (picture != 0) {
        ASSERT_EQ(seen, picture) << "picture pixel " << i;
      } else if (seen != 0) {
        ++lit;  // a star
      }
    }
    EXPECT_GT(lit, 0);
    for (size_t i = 0; i < 192; ++i) {
      EXPECT_TRUE(shot.palette[i].red == frond.palette[i].red &&
                  shot.palette[i].green == frond.palette[i].green &&
                  shot.palette[i].blue == frond.palette[i].blue)
          << "entry " << i;
    }
    EXPECT_TRUE(starsMove(window, 2));
    EXPECT_EQ(waitpid(stars, nullptr, WNOHANG), 0);
  }
  key("space");
  EXPECT_EQ(view::finish(stars, kWait), 0);
  EXPECT_EQ(view::readFile(dir / "err"), "");
}

// The raw 320 x 200 grey frames of a video.
std::vector<std::string> videoFrames(const std::string &path) {
  std::string raw;
  if (view::run({"ffmpeg", "-v", "error", "-xerror", "-i", path, "-vf",
                 "scale=320:200:flags=neighbor", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                &raw) != 0) {
    return {};
  }
  std::vector<std::string> frames;
  for (size_t at = 0; at + 320 * 200 <= raw.size(); at += 320 * 200) {
    frames.push_back(raw.substr(at, 320 * 200));
  }
  return frames;
}

// Ctrl+F6 starts and stops a recording, as often as asked in one run; each
// video plays, at --record's size, with the frames of its own time.
TEST_F(WindowView, CtrlF6RecordsAVideoEachTime) {
  if (!view::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const view::Scratch dir;
  const pid_t stars = startStarsIn(dir);
  const Window window = waitForWindow();
  ASSERT_NE(window, 0u);
  shootLit(window);
  std::vector<std::string> known;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    key("ctrl+F6");
    const std::string name = newFile(dir, ".mp4", known);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(titleHas(window, "recording to " + dir / name)) << title(window);
    if (i == 0) {
      EXPECT_TRUE(titleHas(window, "recording; Ctrl+F6 stops")) << title(window);
    }
    ASSERT_TRUE(starsMove(window, 3));
    key("ctrl+F6");
    EXPECT_TRUE(titleHas(window, "saved " + dir / name)) << title(window);
  }
  EXPECT_TRUE(titleHas(window, "F11: full screen")) << title(window);
  key("space");
  EXPECT_EQ(view::finish(stars, kWait), 0);
  // A loaded machine's encoder may leave frames out: said, and nothing else.
  std::istringstream errors(view::readFile(dir / "err"));
  for (std::string line; std::getline(errors, line);) {
    EXPECT_NE(line.find("frames not recorded: the encoder was slower than the PC"),
              std::string::npos)
        << line;
  }
  std::string size;
  ASSERT_EQ(view::run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                       "stream=width,height", "-of", "csv=p=0", dir / known[0]},
                      &size),
            0);
  EXPECT_EQ(size, "1280,800\n");
  const std::vector<std::string> first = videoFrames(dir / known[0]);
  const std::vector<std::string> second = videoFrames(dir / known[1]);
  EXPECT_GE(first.size(), 3u);
  EXPECT_GE(second.size(), 3u);
  // The second begins after the first ended: the stars have flown on.
  if (!first.empty() && !second.empty()) {
    int moved = 0;
    for (size_t p = 0; p < 320 * 200; ++p) {
      const int a = static_cast<uint8_t>(first.back()[p]);
      const int b = static_cast<uint8_t>(second.front()[p]);
      moved += std::abs(a - b) > 64;
    }
    EXPECT_GT(moved, 0);
  }
}

#ifdef TEST_RECORDER_PATH
// An encoder far slower than the PC: the stars fly on at their pace while
// it records, and once it is finished the title says how many frames the
// video left out.
TEST_F(WindowView, AKeysRecordingLeavesOutWhatTheEncoderCannotTakeAndSaysSo) {
  const view::Scratch dir;
  Window window = 0;
  const pid_t stars = startKeyRecording(dir, "slow=200", window);
  ASSERT_NE(window, 0u);
  std::vector<std::string> known;
  const std::string name = newFile(dir, ".mp4", known);
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(titleHas(window, "recording to " + dir / name)) << title(window);
  // The ring takes a few frames before it is full; the stars fly on after.
  const std::string video = dir / name;
  ASSERT_TRUE(view::waitUntil(
      [&] { return view::readFile(video).find("frame") != std::string::npos; }, kWait));
  EXPECT_TRUE(starsMove(window, 30));
  key("ctrl+F6");
  EXPECT_TRUE(titleHas(window, "saved " + dir / name + "; ")) << title(window);
  EXPECT_TRUE(titleHas(window, "frames not recorded: the encoder was slower than the PC"))
      << title(window);
  key("space");
  EXPECT_EQ(view::finish(stars, kWait), 0);
  EXPECT_NE(view::readFile(dir / "err").find("frames not recorded"), std::string::npos);
}

// A key's recording that cannot be written on stops, says so, and the run
// goes on to its own end and status.
TEST_F(WindowView, AKeysRecordingThatFailsStopsAndTheRunGoesOn) {
  const view::Scratch dir;
  Window window = 0;
  const pid_t stars = startKeyRecording(dir, "fail-write", window);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(titleHas(window, "stopped")) << title(window);
  EXPECT_TRUE(starsMove(window, 2));
  key("space");
  EXPECT_EQ(view::finish(stars, kWait), 0);
  const std::string errors = view::readFile(dir / "err");
  EXPECT_NE(errors.find("the run goes on"), std::string::npos) << errors;
}

// The name a key's recording claimed can be taken over before the encoder
// opens it (here by a link to another file): the recording goes on into the
// file it claimed, and what the name now leads to is left as it was.
TEST_F(WindowView, AKeysRecordingWritesTheFileItClaimedWhateverTakesItsName) {
  const view::Scratch dir;
  const std::string untouched = "someone else's file\n";
  std::ofstream(dir / "victim") << untouched;
  Window window = 0;
  const pid_t stars = startKeyRecording(dir, "take-name", window);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(titleHas(window, "recording to ")) << title(window);
  EXPECT_TRUE(starsMove(window, 3));
  key("ctrl+F6");
  EXPECT_TRUE(titleHas(window, "saved ")) << title(window);
  key("space");
  EXPECT_EQ(view::finish(stars, kWait), 0);
  EXPECT_EQ(view::readFile(dir / "victim"), untouched);
}
#endif

}  // namespace
