// exports.cpp: what the page calls in a program's module: set up the machine
// and the test hooks, run the program, hand the machine over at EXEC, type
// keys, and give out frames, shots, the text screen and the frame figures.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulated/backend.h"
#include "emulated/program.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/picture.h"
#include "pc/script.h"
#include "pc/speaker.h"
#include "pc/text.h"
#include "platform.h"
#include "web/exports.h"
#include "web/host.h"
#include "web/keycodes.h"

namespace web {
namespace {

constexpr int kBufferSize = 8192;
constexpr int kAsyncBufferSize = 16384;  // a waiting program's stack, saved while the page runs
constexpr int kWidestPicture = pc::kTextColumnsMax * pc::kGlyphWidth;  // 640
constexpr int kTallestPicture = pc::kTextRows * pc::kGlyphHeight;      // 400

// The machine's host in a page: one thread, so the lock is nothing; the
// waits suspend the module and give the browser its turn.
class PageHost final : public pc::Host {
 public:
  int64_t now() override { return static_cast<int64_t>(web_host_now()); }
  void lock() override {}
  void unlock() override {}
  void sleepUntil(int64_t t) override { web_host_sleep(static_cast<double>(t)); }
  void waitForKeystroke(int64_t t) override { web_host_wait_key(static_cast<double>(t)); }
  // The page wakes a key wait itself when it types a key.
  void keystrokeArrived() override {}
  // The program runs now, so its 1Bh handler runs at once ("interrupt time").
  void raiseBreakNotice() override { emulated::runBreakHandler(); }
  void takeBreakNotices() override {}
  void writeShot(const char *, const pc::Frame &frame) override;
  // A run on the step clock never holds the browser for long.
  void stepWaited() override { web_host_yield(); }
  // Nobody will type: the page ends the run with pcrun's status for it.
  [[noreturn]] void noKeyWillCome() override { web_host_terminate(emulated::kExitNoMoreKeys); }
};

PageHost gHost;
pc::Machine gMachine;       // the PC, handed from module to module at EXEC
char gBuffer[kBufferSize];  // strings and bytes between the page and the module
alignas(8) char gAsyncBuffer[kAsyncBufferSize];  // where a wait unwinds the stack to
pc::Frame gFrame;
// A picture for the page: width, height, whether graphics, then RGBA pixels.
struct Picture {
  uint32_t width;
  uint32_t height;
  uint32_t graphics;
  alignas(4) uint8_t rgba[kWidestPicture * kTallestPicture * 4];
};
Picture gPicture;
uint8_t gRgb[kWidestPicture * kTallestPicture * 3];
pc::Picture gShown;  // the frame's picture, before either of those
uint64_t gShownRetrace = ~0ull;
std::string gText;
std::string gError;

// Whether the page shows the live screen at now rather than the published
// frame (negative: the run has ended), as copyDisplayFrame chooses.
bool showsLive(const pc::Machine &m, int64_t now) {
  return now < 0 || !m.published || now - m.publishedNs > 2 * pc::periodNs(m.period);
}

// The frame's picture into gShown, as pcrun's shots show it (nothing
// blinks); returns its size, cut to what the buffers hold.
void framePicture(const pc::Frame &frame, int &width, int &height) {
  pc::framePicture(frame, pc::Blink::Still, gShown);
  width = gShown.width;
  height = width ? std::min(gShown.height, kWidestPicture * kTallestPicture / width) : 0;
}

// The frame as RGB; returns width and height.
void frameRgb(const pc::Frame &frame, int &width, int &height) {
  framePicture(frame, width, height);
  for (int i = 0; i < width * height; ++i)
    memcpy(gRgb + i * 3, gShown.palette[gShown.pixels[i]], 3);
}

// "RETRACE,RETRACE,...": the screens after those retraces, as images.
bool parseShots(std::string_view text, std::vector<pc::Shot> &shots, std::string &error) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    pc::Shot shot;
    if (!pc::parseCount(entry, shot.retrace) || shot.retrace > pc::kRetraceMax) {
      error = "shot= takes retraces (decimal counts from 0 to " + std::to_string(pc::kRetraceMax) +
              ") split by commas; '" + std::string(entry) + "' is none";
      return false;
    }
    shots.push_back(shot);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) {
      error = "shot= ends in a comma";
      return false;
    }
  }
  return true;
}

// The platform's services run on this module's machine (set up here, or
// handed over by the page at EXEC).
void attachMachine() {
  emulated::program().machine = &gMachine;
}

void PageHost::writeShot(const char *, const pc::Frame &frame) {
  int width = 0, height = 0;
  frameRgb(frame, width, height);
  web_host_shot(static_cast<double>(frame.retrace), gRgb, width, height);
}

}  // namespace

}  // namespace web

pc::Host &emulated::host() {
  return web::gHost;
}

// --- What the page calls (exports.h) --------------------------------------------------

extern "C" {

char *web_buffer() {
  return web::gBuffer;
}

int web_buffer_size() {
  return web::kBufferSize;
}

char *web_async_buffer() {
  return web::gAsyncBuffer;
}

int web_async_buffer_size() {
  return web::kAsyncBufferSize;
}

void web_set_tail(int length) {
  emulated::setCommandTail(web::gBuffer, length < 0 ? 0 : static_cast<size_t>(length));
}

const char *web_configure(int step) {
  memset(static_cast<void *>(&web::gMachine), 0, sizeof web::gMachine);  // as a machine starts
  pc::Setup setup;
  setup.clock = step ? pc::ClockKind::Step : pc::ClockKind::Real;
  const std::string_view keys = web::gBuffer;
  const std::string_view shots = web::gBuffer + keys.size() + 1;
  const std::string_view refresh = shots.data() + shots.size() + 1;
  std::string &error = web::gError;
  if (!refresh.empty() && refresh != "vga" && !pc::parseRefreshRate(refresh, setup.period)) {
    return "refresh= takes vga, host, or a rate in Hz from 10 to 1000 such as 60 or 59.94";
  }
  if (!keys.empty() && !pc::parseKeyScript(keys, setup.keys, error)) return error.c_str();
  if (!web::parseShots(shots, setup.shots, error)) return error.c_str();
  if (!pc::fitsMachine(setup, error)) return error.c_str();
  // A person can always type on the page, so a key read waits for them.
  pc::startMachine(web::gMachine, web::gHost, setup, true);
  web::attachMachine();
  return nullptr;
}

void web_main() {
  web::attachMachine();
  programMain();
  dosTerminate(0);
}

void *web_machine() {
  return &web::gMachine;
}

int web_machine_size() {
  return sizeof(pc::Machine);
}

int web_key(int modifiers) {
  pc::KeyModifiers held;
  held.shift = modifiers & kWebShift;
  held.ctrl = modifiers & kWebCtrl;
  held.alt = modifiers & kWebAlt;
  held.capsLock = modifiers & kWebCapsLock;
  held.numLock = modifiers & kWebNumLock;
  const web::KeyAction action = web::keyAction(web::gBuffer, held);
  if (action.kind == web::KeyAction::None) return 0;
  const bool ctrlBreak = action.kind == web::KeyAction::CtrlBreak;
  pc::Locked lock(web::gHost);
  pc::deliverKeystroke(web::gMachine, web::gHost, ctrlBreak ? kCtrlBreakKeystroke : action.word,
                       ctrlBreak);
  return 1;
}

void web_presented(double nowNs) {
  pc::Machine &m = web::gMachine;
  const int64_t now = static_cast<int64_t>(nowNs);
  pc::countPresented(m, web::showsLive(m, now) ? pc::retraceAt(m, now) : m.publishedFrame.retrace);
}

double web_display_figure(int which) {
  const pc::Machine &m = web::gMachine;
  const uint64_t figures[] = {m.presented, m.neverShown, m.shownAgain, m.missed};
  return which >= 0 && which < 4 ? static_cast<double>(figures[which]) : 0;
}

const void *web_frame(double nowNs, int force) {
  const pc::Machine &m = web::gMachine;
  const int64_t now = static_cast<int64_t>(nowNs);
  const bool live = web::showsLive(m, now);
  const uint64_t retrace = m.publishedFrame.retrace;
  if (!force && !live && retrace == web::gShownRetrace) return nullptr;
  web::gShownRetrace = live ? ~0ull : retrace;
  {
    pc::Locked lock(web::gHost);
    if (live) {
      pc::copyLiveFrame(m, web::gHost, web::gFrame);
    } else {
      pc::copyDisplayFrame(m, web::gHost, web::gFrame, now);
    }
  }
  const pc::Frame &f = web::gFrame;
  web::Picture &p = web::gPicture;
  p.graphics = f.kind == pc::FrameKind::Pixels;
  int width = 0, height = 0;
  web::framePicture(f, width, height);
  // The palette as 8-bit RGBA words, then a word a pixel.
  uint8_t palette[256][4];
  for (int i = 0; i < 256; ++i) {
    memcpy(palette[i], web::gShown.palette[i], 3);
    palette[i][3] = 255;
  }
  p.width = width;
  p.height = height;
  for (int i = 0; i < width * height; ++i)
    memcpy(p.rgba + i * 4, palette[web::gShown.pixels[i]], 4);
  return &p;
}

const char *web_text() {
  {
    pc::Locked lock(web::gHost);
    pc::copyLiveFrame(web::gMachine, web::gHost, web::gFrame);
  }
  web::gText = pc::textScreenLines(web::gFrame, false);
  return web::gText.c_str();
}

void web_end_run() {
  pc::Locked lock(web::gHost);
  pc::takeShotsBegun(web::gMachine, web::gHost, true);
}

double web_frames() {
  return static_cast<double>(web::gMachine.frames);
}

double web_frame_span_ns() {
  const pc::Machine &m = web::gMachine;
  return m.frames ? static_cast<double>(m.lastFrameNs - m.firstFrameHostNs) : 0;
}

int web_divide_handler() {
  return emulated::runtimeHandlerIn(0x00);
}

const double *web_bell() {
  static constexpr double kBell[] = {pc::kTimerHz, pc::kBellDivisor, pc::kBellSixtyFourths / 64.0,
                                     pc::kBellLevel};
  return kBell;
}

}  // extern "C"
