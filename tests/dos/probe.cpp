// probe.cpp: probe.exe, our DOS test helper. Run from the test batch file
// between the real programs, it sets up and reads back the machine state
// that the checks compare: keystrokes, modes, the screen and the palette.
//
//   probe key [HHHH]      puts a keystroke (hex; a space if none) in the BIOS buffer
//   probe setmode HH      sets video mode HH (hex)
//   probe mode NAME       notes "NAME mode HH" in PROBE.TXT
//   probe dump FILE       writes A000:0 (64000 bytes) and the DAC (768) to FILE
//   probe run NAME PROGRAM [TAIL]
//                         runs PROGRAM and notes its return code, whether
//                         it put the interrupt vectors back, the mode, the
//                         cursor and the text screen (NAME.TXT: B800:0)
//   probe break NAME      the same for stars.exe, pressing Ctrl-Break while
//                         it animates; its screen just before is NAME.CAP
//   probe limits NAME     notes what EXEC answers a path and a tail one
//                         character too long ("NAME path E", "NAME tail E"),
//                         and a tail of the longest length ("NAME fulltail E")
#include "dos/realmode.h"
#include "platform.h"

extern "C" {
void timerEntry();
extern uint32_t previousTimer;
extern uint16_t tickCount, captureTick, breakTick, captureSegment;
}

namespace {

using realmode::dataSegment;
using realmode::farRead;
using realmode::offsetOf;

constexpr uint16_t kTextSegment = 0xB800;      // colour text screen
constexpr uint16_t kTextBytes = 4000;          // 80 x 25 characters and attributes
constexpr uint16_t kScreenBytes = 64000;       // mode 13h framebuffer
constexpr uint16_t kCaptureParagraphs = 4000;  // 64000 bytes
constexpr uint8_t kTimerVector = 0x1C;         // BIOS timer tick, 18.2 Hz
constexpr uint8_t kTerminateVector = 0x22;     // DOS: where a program's end returns
constexpr uint16_t kCaptureAt = 18;            // about a second into the animation
constexpr uint16_t kBreakAt = 30;
constexpr uint16_t kSpaceKeystroke = 0x3920;

uint8_t dac[768];             // the palette as read back through 3C7h/3C9h
uint8_t vectorsBefore[1024];  // the interrupt vector table around a run
char line[96];                // a line for PROBE.TXT
uint16_t lineLength;
char word[3][16];                    // the words of the command tail after the verb
char longText[kCommandTailMax + 2];  // a path or tail made to a length

// DOS calls that the programs themselves never need.
uint16_t createFile(const char *name, uint16_t *handle) {
  uint16_t result;
  bool failed;
  asm volatile("int $0x21"
               : "=a"(result), "=@ccc"(failed)
               : "a"(static_cast<uint16_t>(0x3C00)), "c"(static_cast<uint16_t>(0)), "d"(name)
               : "memory");
  if (!failed) *handle = result;
  return failed ? result : 0;
}

uint16_t openForWriting(const char *name, uint16_t *handle) {
  uint16_t result;
  bool failed;
  asm volatile("int $0x21"
               : "=a"(result), "=@ccc"(failed)
               : "a"(static_cast<uint16_t>(0x3D01)), "d"(name)
               : "memory");
  if (!failed) *handle = result;
  return failed ? result : 0;
}

void seekToEnd(uint16_t handle) {
  uint16_t scratch;
  asm volatile("int $0x21"
               : "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x4202)), "b"(handle), "c"(static_cast<uint16_t>(0)),
                 "d"(static_cast<uint16_t>(0))
               : "memory", "cc");
}

// AH=40h from segment:offset.
void writeFar(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
  uint16_t scratch;
  asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
               : "=a"(scratch)
               : "S"(static_cast<uint32_t>(segment)), "a"(static_cast<uint16_t>(0x4000)),
                 "b"(handle), "c"(count), "d"(offset)
               : "memory", "cc");
}

uint16_t allocateParagraphs(uint16_t paragraphs) {
  uint16_t segment;
  bool failed;
  asm volatile("int $0x21"
               : "=a"(segment), "=@ccc"(failed)
               : "a"(static_cast<uint16_t>(0x4800)), "b"(paragraphs)
               : "memory");
  return failed ? 0 : segment;
}

void stuffKeystroke(uint16_t keystroke) {
  uint16_t scratch;
  asm volatile("int $0x16"
               : "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x0500)), "c"(keystroke)
               : "memory", "cc");
}

uint32_t getVector(uint8_t number) {
  uint16_t offset, segment, scratch;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
               : "=b"(offset), "=d"(segment), "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x3500 | number))
               : "memory");
  return static_cast<uint32_t>(segment) << 16 | offset;
}

void setVector(uint8_t number, uint32_t vector) {
  uint16_t scratch;
  asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\tint $0x21\n\tpopw %%ds"
               : "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(static_cast<uint16_t>(vector)),
                 "b"(static_cast<uint16_t>(vector >> 16))
               : "memory");
}

// PROBE.TXT collects one line per observation.
void append(const char *text) {
  while (*text != 0 && lineLength < sizeof line - 2) line[lineLength++] = *text++;
}

void appendHex(uint8_t value) {
  const char *digits = "0123456789ABCDEF";
  char text[3] = {digits[value >> 4], digits[value & 15], 0};
  append(text);
}

void appendDecimal(uint16_t value) {
  char text[6];
  int at = 5;
  text[at] = 0;
  do {
    text[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  append(text + at);
}

void writeLine() {
  append("\r\n");
  uint16_t handle = 0;
  if (openForWriting("PROBE.TXT", &handle) != 0 && createFile("PROBE.TXT", &handle) != 0) return;
  seekToEnd(handle);
  writeFar(handle, dataSegment(), offsetOf(line), lineLength);
  dosCloseFile(handle);
  lineLength = 0;
}

void startLine(const char *name, const char *what) {
  lineLength = 0;
  append(name);
  append(" ");
  append(what);
  append(" ");
}

uint8_t currentMode() {
  return static_cast<uint8_t>(biosGetVideoMode());
}

// The tail "verb word word": words of at most 15 characters.
void splitTail(char *verb) {
  const char *tail = commandTail();
  char *target = verb;
  int index = -1;
  int length = 0;
  bool inWord = false;
  for (int i = 0; i < 127 && static_cast<uint8_t>(tail[i]) != kCommandTailEnd; ++i) {
    char c = tail[i];
    if (c == ' ' || c == '\t') {
      if (inWord) {
        target[length] = 0;
        if (index == 2) break;
        target = word[++index];
        length = 0;
      }
      inWord = false;
      continue;
    }
    inWord = true;
    if (length < 15) target[length++] = c;
  }
  target[length] = 0;
}

uint16_t parseHex(const char *text) {
  uint16_t value = 0;
  for (; *text != 0; ++text) {
    char c = *text;
    uint8_t digit = c >= '0' && c <= '9'                     ? c - '0'
                    : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                             : 0;
    value = static_cast<uint16_t>(value << 4 | digit);
  }
  return value;
}

bool same(const char *a, const char *b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

void dumpScreen(const char *name) {
  portWrite(kDacReadIndex, 0);
  for (uint16_t i = 0; i < sizeof dac; ++i) dac[i] = portRead(kDacData);
  uint16_t handle = 0;
  if (createFile(name, &handle) != 0) dosTerminate(2);
  writeFar(handle, kVideoSegment, 0, kScreenBytes);
  writeFar(handle, dataSegment(), offsetOf(dac), sizeof dac);
  dosCloseFile(handle);
}

void writeFile(const char *name, uint16_t segment, uint16_t count) {
  uint16_t handle = 0;
  if (createFile(name, &handle) != 0) dosTerminate(2);
  writeFar(handle, segment, 0, count);
  dosCloseFile(handle);
}

// Runs a program, with the timer hook when it is to see Ctrl-Break, and
// notes what it left behind.
void runChild(const char *name, const char *program, const char *tail, bool pressBreak) {
  for (uint16_t i = 0; i < sizeof vectorsBefore; ++i) vectorsBefore[i] = farRead(0, i);
  if (pressBreak) {
    captureSegment = allocateParagraphs(kCaptureParagraphs);
    captureTick = kCaptureAt;
    breakTick = kBreakAt;
    tickCount = 0;
    previousTimer = getVector(kTimerVector);
    setVector(kTimerVector, static_cast<uint32_t>(dataSegment()) << 16 |
                                offsetOf(reinterpret_cast<const void *>(timerEntry)));
  }
  uint16_t error = dosExec(program, tail);
  if (pressBreak) setVector(kTimerVector, previousTimer);
  // Two vectors may differ: the hook, and 22h, where EXEC itself puts the
  // address to which the child's end returns.
  for (uint16_t i = 0; i < 4; ++i) {
    vectorsBefore[kTimerVector * 4 + i] = farRead(0, kTimerVector * 4 + i);
    vectorsBefore[kTerminateVector * 4 + i] = farRead(0, kTerminateVector * 4 + i);
  }

  startLine(name, "exec");
  appendDecimal(error);
  writeLine();
  startLine(name, "rc");
  appendDecimal(dosChildReturnCode());
  writeLine();
  startLine(name, "mode");
  appendHex(currentMode());
  writeLine();
  uint16_t cursor = biosGetCursor();
  startLine(name, "cursor");
  appendDecimal(cursor >> 8);
  append(" ");
  appendDecimal(cursor & 0xFF);
  writeLine();
  startLine(name, "vectors");
  bool changed = false;
  for (uint16_t v = 0; v < 256; ++v) {
    for (uint16_t b = 0; b < 4; ++b) {
      if (farRead(0, v * 4 + b) != vectorsBefore[v * 4 + b]) {
        appendHex(static_cast<uint8_t>(v));
        append(" ");
        changed = true;
        break;
      }
    }
  }
  if (!changed) append("same");
  writeLine();

  char file[24];
  lineLength = 0;
  append(name);
  append(".TXT");
  for (uint16_t i = 0; i <= lineLength; ++i) file[i] = line[i];
  file[lineLength] = 0;
  writeFile(file, kTextSegment, kTextBytes);
  file[lineLength - 3] = 'C', file[lineLength - 2] = 'A', file[lineLength - 1] = 'P';
  if (captureSegment != 0) writeFile(file, captureSegment, kScreenBytes);
  lineLength = 0;
}

// longText as length copies of c, ending with end (when not empty).
const char *textOfLength(uint16_t length, char c, const char *end) {
  uint16_t endLength = 0;
  while (end[endLength] != 0) ++endLength;
  for (uint16_t i = 0; i < length; ++i) {
    longText[i] = i >= length - endLength ? end[i - (length - endLength)] : c;
  }
  longText[length] = 0;
  return longText;
}

void noteExec(const char *name, const char *what, const char *program, const char *tail) {
  const uint16_t error = dosExec(program, tail);
  startLine(name, what);
  appendDecimal(error);
  writeLine();
}

// The longest path and tail that EXEC takes, each one beyond: no program runs.
void checkExecLimits(const char *name) {
  noteExec(name, "path", textOfLength(kExecPathMax + 1, 'A', ".EXE"), "");
  noteExec(name, "tail", "picdraw.exe", textOfLength(kCommandTailMax + 1, ' ', ""));
  noteExec(name, "fulltail", "nosuch.exe", textOfLength(kCommandTailMax, ' ', ""));
}

}  // namespace

void programMain() {
  char verb[16];
  splitTail(verb);
  if (same(verb, "key")) {
    stuffKeystroke(word[0][0] != 0 ? parseHex(word[0]) : kSpaceKeystroke);
  } else if (same(verb, "setmode")) {
    biosSetVideoMode(static_cast<uint8_t>(parseHex(word[0])));
  } else if (same(verb, "mode")) {
    startLine(word[0], "mode");
    appendHex(currentMode());
    writeLine();
  } else if (same(verb, "dump")) {
    dumpScreen(word[0]);
  } else if (same(verb, "break")) {
    runChild(word[0], "stars.exe", "", true);
  } else if (same(verb, "limits")) {
    checkExecLimits(word[0]);
  } else if (same(verb, "run")) {
    runChild(word[0], word[1], word[2], false);
  } else {
    dosTerminate(1);
  }
}
