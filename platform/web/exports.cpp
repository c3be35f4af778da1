// exports.cpp: what the page calls in a program's module: set up the machine
// and the test hooks, run the program, hand the machine over at EXEC, type
// keys, and give out frames, shots, the text screen and the frame figures.
#include <string.h>

#include <string>

#include "emulated/backend.h"
#include "emulated/program.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/script.h"
#include "pc/speaker.h"
#include "pc/text.h"
#include "platform.h"
#include "web/exports.h"
#include "web/keycodes.h"
#include "web/page_host.h"
#include "web/page_picture.h"
#include "web/shot_list.h"

namespace web {
namespace {

constexpr int kBufferSize = 8192;
constexpr int kAsyncBufferSize = 16384;  // a waiting program's stack, saved while the page runs

char gBuffer[kBufferSize];  // strings and bytes between the page and the module
alignas(8) char gAsyncBuffer[kAsyncBufferSize];  // where a wait unwinds the stack to
pc::Frame gFrame;
uint64_t gShownRetrace = ~0ull;
std::string gText;
std::string gError;

// Whether the page shows the live screen at now rather than the published
// frame: the run has ended (now negative), or the PC's own choice.
bool showsLive(const pc::Machine &m, int64_t now) {
  return now < 0 || pc::showsLiveFrame(m, now);
}

}  // namespace
}  // namespace web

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
  memset(static_cast<void *>(&web::machine()), 0, sizeof(pc::Machine));  // as a machine starts
  pc::Setup setup;
  setup.clock = step ? pc::ClockKind::Step : pc::ClockKind::Real;
  const std::string_view keys = web::gBuffer;
  const std::string_view shots = web::gBuffer + keys.size() + 1;
  const std::string_view refresh = shots.data() + shots.size() + 1;
  std::string &error = web::gError;
  if (!refresh.empty() && refresh != "vga" && !pc::parseRefreshRate(refresh, setup.period)) {
    error = std::string("refresh= takes vga, host, or ") + pc::kRefreshRateWords;
    return error.c_str();
  }
  if (!keys.empty() && !pc::parseKeyScript(keys, setup.keys, error)) return error.c_str();
  if (!web::parseShots(shots, setup.shots, error)) return error.c_str();
  if (!pc::fitsMachine(setup, error)) return error.c_str();
  // A person can always type on the page, so a key read waits for them.
  pc::startMachine(web::machine(), emulated::host(), setup, true);
  web::attachMachine();
  return nullptr;
}

void web_main() {
  web::attachMachine();
  programMain();
  dosTerminate(0);
}

void *web_machine() {
  return &web::machine();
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
  pc::Locked lock(emulated::host());
  pc::deliverKeystroke(web::machine(), emulated::host(),
                       ctrlBreak ? kCtrlBreakKeystroke : action.word, ctrlBreak);
  return 1;
}

void web_presented(double nowNs) {
  pc::Machine &m = web::machine();
  const int64_t now = static_cast<int64_t>(nowNs);
  pc::countPresented(m, web::showsLive(m, now) ? pc::retraceAt(m, now) : m.publishedFrame.retrace);
}

double web_display_figure(int which) {
  const pc::Machine &m = web::machine();
  const uint64_t figures[] = {m.presented, m.neverShown, m.shownAgain, m.missed, m.repeats};
  return which >= 0 && which < 5 ? static_cast<double>(figures[which]) : 0;
}

const void *web_frame(double nowNs, int force) {
  const pc::Machine &m = web::machine();
  const int64_t now = static_cast<int64_t>(nowNs);
  const bool live = web::showsLive(m, now);
  const uint64_t retrace = m.publishedFrame.retrace;
  if (!force && !live && retrace == web::gShownRetrace) return nullptr;
  web::gShownRetrace = live ? ~0ull : retrace;
  {
    pc::Locked lock(emulated::host());
    if (live) {
      pc::copyLiveFrame(m, emulated::host(), web::gFrame);
    } else {
      pc::copyDisplayFrame(m, emulated::host(), web::gFrame, now);
    }
  }
  return &web::pagePicture(web::gFrame);
}

const char *web_text() {
  {
    pc::Locked lock(emulated::host());
    pc::copyLiveFrame(web::machine(), emulated::host(), web::gFrame);
  }
  web::gText = pc::textScreenLines(web::gFrame, false);
  return web::gText.c_str();
}

void web_end_run() {
  pc::Locked lock(emulated::host());
  pc::catchUpRetracesBegun(web::machine(), emulated::host(), true);
}

double web_frames() {
  return static_cast<double>(web::machine().frames);
}

double web_frame_span_ns() {
  const pc::Machine &m = web::machine();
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
