// exports.cpp: what the page calls in a program's module: set up the machine
// and the test hooks, run the program, hand the machine over at EXEC, type
// keys, and give out frames, shots, the text screen and the frame figures.
#include <emscripten.h>
#include <string.h>

#include <string>
#include <vector>

#include "host.h"
#include "keycodes.h"
#include "pc.h"
#include "platform.h"
#include "program.h"
#include "textlines.h"
#include "textrender.h"

namespace web {
namespace {

constexpr int kBufferSize = 8192;
constexpr int kWidestPicture = hosted::kTextColumnsMax * hosted::kGlyphWidth;  // 640
constexpr int kTallestPicture = pc::kTextRows * hosted::kGlyphHeight;          // 400
constexpr int kModifierShift = 1, kModifierCtrl = 2, kModifierAlt = 4, kModifierCapsLock = 8,
              kModifierNumLock = 16;

Program gProgram;
char gBuffer[kBufferSize];  // strings and bytes between the page and the module
hosted::Frame gFrame;
// A picture for the page: width, height, whether graphics, then RGBA pixels.
struct Picture {
  uint32_t width;
  uint32_t height;
  uint32_t graphics;
  uint8_t rgba[kWidestPicture * kTallestPicture * 4];
};
Picture gPicture;
uint8_t gRgb[kWidestPicture * kTallestPicture * 3];
uint64_t gShownRetrace = ~0ull;
std::string gText;
std::string gError;

// The DAC's 6-bit intensities widened to 8 bits so that 63 becomes 255.
uint8_t widen(uint8_t intensity) {
  const uint8_t v = intensity & 0x3F;
  return static_cast<uint8_t>(v << 2 | v >> 4);
}

// The frame as RGB, as pcrun's shots show it; returns width and height.
void frameRgb(const hosted::Frame &frame, int &width, int &height) {
  if (frame.graphics) {
    width = kScreenWidth;
    height = kScreenHeight;
    for (int i = 0; i < width * height; ++i) {
      const uint8_t *colour = frame.dac[frame.pixels[i]];
      for (int c = 0; c < 3; ++c) gRgb[i * 3 + c] = widen(colour[c]);
    }
    return;
  }
  width = frame.columns * hosted::kGlyphWidth;
  height = frame.rows * hosted::kGlyphHeight;
  hosted::renderText(frame, gRgb);
}

bool parseShots(const char *text, std::string &error) {
  pc::Machine &m = pc::machine();
  const char *at = text;
  while (*at) {
    uint64_t retrace = 0;
    const char *start = at;
    while (*at >= '0' && *at <= '9' && retrace <= hosted::kRetraceMax) retrace = retrace * 10 + (*at++ - '0');
    if (at == start || retrace > hosted::kRetraceMax || (*at && *at != ',')) {
      error = std::string("shot= takes retraces (0 to 100000000000) separated by commas, not \"") + text + "\"";
      return false;
    }
    if (m.shotCount == pc::kShotMax) {
      error = "shot= takes at most " + std::to_string(pc::kShotMax) + " retraces";
      return false;
    }
    m.shots[m.shotCount++] = {retrace, false};
    if (*at == ',') ++at;
  }
  return true;
}

}  // namespace

Program &program() {
  return gProgram;
}

}  // namespace web

// --- What the PC asks of the page ------------------------------------------------

int64_t pc::hostNow() {
  return static_cast<int64_t>(web_host_now());
}

void pc::hostShot(uint64_t retrace, const hosted::Frame &frame) {
  int width = 0, height = 0;
  web::frameRgb(frame, width, height);
  web_host_shot(static_cast<double>(retrace), web::gRgb, width, height);
}

void pc::hostCtrlBreak() {
  web::runBreakHandler();  // the program runs now: its 1Bh handler at once
}

// --- What the page calls -------------------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE char *web_buffer() {
  return web::gBuffer;
}

EMSCRIPTEN_KEEPALIVE int web_buffer_size() {
  return web::kBufferSize;
}

// The command tail, length bytes in the buffer, as a PSP holds it.
EMSCRIPTEN_KEEPALIVE void web_set_tail(int length) {
  if (length > static_cast<int>(web::kTailMax)) length = web::kTailMax;
  char *tail = web::program().tail;
  memcpy(tail, web::gBuffer, length);
  tail[length] = kCommandTailEnd;
  tail[length + 1] = 0;
}

// The first program's machine: the clock and the test hooks (keys and
// shots, two zero-terminated strings in the buffer). Returns what is wrong
// with the hooks, or null.
EMSCRIPTEN_KEEPALIVE const char *web_configure(int step) {
  pc::Machine &m = pc::machine();
  memset(static_cast<void *>(&m), 0, sizeof m);
  m.clock = step ? hosted::ClockKind::Step : hosted::ClockKind::Real;
  pc::setMode(kModeText80);
  const char *keys = web::gBuffer;
  const char *shots = keys + strlen(keys) + 1;
  std::vector<hosted::ScriptedKey> script;
  if (!hosted::parseKeyScript(keys, script, web::gError)) return web::gError.c_str();
  if (script.size() > static_cast<size_t>(pc::kScriptMax)) {
    web::gError = "keys= takes at most " + std::to_string(pc::kScriptMax) + " keys";
    return web::gError.c_str();
  }
  for (const hosted::ScriptedKey &key : script) m.script[m.scriptCount++] = key;
  if (!web::parseShots(shots, web::gError)) return web::gError.c_str();
  return nullptr;
}

EMSCRIPTEN_KEEPALIVE void web_main() {
  programMain();
  dosTerminate(0);
}

EMSCRIPTEN_KEEPALIVE void *web_machine() {
  return &pc::machine();
}

EMSCRIPTEN_KEEPALIVE int web_machine_size() {
  return sizeof(pc::Machine);
}

// A key by its KeyboardEvent.code (in the buffer) with the modifier bits;
// returns whether it did anything on the PC.
EMSCRIPTEN_KEEPALIVE int web_key(int modifiers) {
  hosted::KeyModifiers held;
  held.shift = modifiers & web::kModifierShift;
  held.ctrl = modifiers & web::kModifierCtrl;
  held.alt = modifiers & web::kModifierAlt;
  held.capsLock = modifiers & web::kModifierCapsLock;
  held.numLock = modifiers & web::kModifierNumLock;
  const hosted::KeyAction action = web::keyAction(web::gBuffer, held);
  if (action.kind == hosted::KeyAction::None) return 0;
  const bool ctrlBreak = action.kind == hosted::KeyAction::CtrlBreak;
  pc::deliverKeystroke(ctrlBreak ? kCtrlBreakKeystroke : action.word, ctrlBreak);
  return 1;
}

// The frame to show at machine time nowNs (negative: the program has ended,
// its live screen): the latest finished frame, or null when it is the one
// shown last and force is 0.
EMSCRIPTEN_KEEPALIVE const web::Picture *web_frame(double nowNs, int force) {
  const pc::Machine &m = pc::machine();
  const int64_t now = static_cast<int64_t>(nowNs);
  const bool live = now < 0 || !m.published || now - m.publishedNs > 2 * pc::kRefreshNs;
  if (!force && !live && m.publishedRetrace == web::gShownRetrace) return nullptr;
  web::gShownRetrace = live ? ~0ull : m.publishedRetrace;
  if (live) {
    pc::copyLiveFrame(web::gFrame);
  } else {
    pc::copyFrontFrame(web::gFrame, now);
  }
  int width = 0, height = 0;
  web::frameRgb(web::gFrame, width, height);
  web::Picture &p = web::gPicture;
  p.width = width;
  p.height = height;
  p.graphics = web::gFrame.graphics;
  for (int i = 0; i < width * height; ++i) {
    memcpy(p.rgba + i * 4, web::gRgb + i * 3, 3);
    p.rgba[i * 4 + 3] = 255;
  }
  return &p;
}

// The text screen's lines as UTF-8.
EMSCRIPTEN_KEEPALIVE const char *web_text() {
  pc::copyLiveFrame(web::gFrame);
  web::gText = hosted::textScreenLines(web::gFrame, false);
  return web::gText.c_str();
}

// The first program has ended: the shots still due are of the last screen.
EMSCRIPTEN_KEEPALIVE void web_end_run() {
  pc::takeShotsBegun(true);
}

EMSCRIPTEN_KEEPALIVE double web_frames() {
  return static_cast<double>(pc::machine().frames);
}

// Machine time from the first frame counted to the last.
EMSCRIPTEN_KEEPALIVE double web_frame_span_ns() {
  const pc::Machine &m = pc::machine();
  return m.frames ? static_cast<double>(m.lastFrameNs - m.firstFrameNs) : 0;
}

EMSCRIPTEN_KEEPALIVE int web_divide_handler() {
  return web::divideHandlerInstalled();
}

}  // extern "C"
