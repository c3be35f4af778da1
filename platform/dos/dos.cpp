// dos.cpp: platform.h on a real PC: the BIOS, the VGA, MS-DOS and the processor.
// Compiled as 32-bit code that runs in real mode (see start.asm): every
// pointer is an offset in our one segment, where CS = DS = ES = SS.
#include "platform.h"
#include "realmode.h"

// The services are reached through INT 10h (BIOS video), INT 16h (BIOS
// keyboard) and INT 21h (MS-DOS), each function by its number in AH, as the
// instructions below spell out. The PSP offsets that only this backend needs:
constexpr uint16_t kPspEnvironment = 0x2C;  // PSP word: environment segment
constexpr uint16_t kPspCommandTail = 0x81;  // PSP bytes: command tail text
constexpr uint8_t kBreakReturnCode = 255;   // after Ctrl-C, and after a fault

// The start-up, the interrupt entry points and EXEC (start.asm) meet the C++
// code through these C names.
extern "C" {
extern const uint8_t programSegmentPrefix[256];  // DS:0 (dos.ld)
void ctrlBreakEntry();
void ctrlCEntry();
void divideErrorEntry();
void criticalErrorEntry();
void overlayEntry();
uint16_t dosExecRaw(const char *path, const void *parameterBlock);
void (*ctrlBreakHandler)();  // read by ctrlBreakEntry at interrupt time
[[noreturn]] void dosStart();
[[noreturn]] void dosBreakExit();
[[noreturn]] void dosFaultExit(uint32_t overlayCall);
}

namespace {

using realmode::dataSegment;
using realmode::farRead;
using realmode::farWrite;
using realmode::offsetOf;

struct FarPointer {
  uint16_t offset;
  uint16_t segment;
};

// The EXEC parameter block (INT 21h AX=4B00h, ES:BX).
struct [[gnu::packed]] ExecParameters {
  uint16_t environment;
  FarPointer commandTail;
  FarPointer fcb1;
  FarPointer fcb2;
};

constexpr uint16_t kFcbSize = 37;  // an unopened FCB, as AX=2901h fills it

FarPointer vectorCopies[kVectorSlots];  // as found; ours while exchanged
bool vectorsExchanged;                  // the child's vectors are in place
uint8_t execTail[kCommandTailMax + 2];  // length byte, text, CR
uint8_t execFcb1[kFcbSize];             // FCBs parsed from the tail
uint8_t execFcb2[kFcbSize];
ExecParameters execParameters;

// INT 21h AH=35h.
FarPointer getVector(uint8_t number) {
  FarPointer vector;
  uint16_t scratch;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
               : "=b"(vector.offset), "=d"(vector.segment), "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x3500 | number))
               : "memory");
  return vector;
}

// INT 21h AH=25h, DS:DX the handler.
void setVector(uint8_t number, FarPointer vector) {
  uint16_t scratch;
  asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\tint $0x21\n\tpopw %%ds"
               : "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(vector.offset),
                 "b"(vector.segment)
               : "memory");
}

void setOwnVector(uint8_t number, void (*entry)()) {
  setVector(number, FarPointer{offsetOf(entry), dataSegment()});
}

// INT 21h AX=2901h: parses a file name at *text into fcb, skipping leading
// separators; returns where the parse stopped.
const uint8_t *parseFileName(const uint8_t *text, uint8_t *fcb) {
  const uint8_t *end;
  uint16_t scratch;
  asm volatile("int $0x21"
               : "=S"(end), "=a"(scratch), "+D"(fcb)
               : "a"(static_cast<uint16_t>(0x2901)), "0"(text)
               : "memory", "cc");
  return end;
}

void writeText(const char *text) {
  while (*text != 0) dosDisplayOutput(static_cast<uint8_t>(*text++));
}

}  // namespace

// ---------------------------------------------------------------------------
// Program entry, from start.asm once the segment is ready.

extern "C" void dosStart() {
  programMain();
  dosTerminate(0);
}

extern "C" void dosBreakExit() {
  restoreVectors();
  dosTerminate(kBreakReturnCode);
}

extern "C" void dosFaultExit(uint32_t overlayCall) {
  restoreVectors();
  writeText(overlayCall ? "\r\nOverlay call: no overlays here\r\n" : "\r\nDivide error\r\n");
  dosTerminate(kBreakReturnCode);
}

// ---------------------------------------------------------------------------
// Video mode (INT 10h). Some BIOSes lose BP in video calls: it is kept.

void biosSetVideoMode(uint8_t mode) {
  uint16_t ax = mode & 0x7F;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax) : : "memory", "cc");
}

uint16_t biosGetVideoMode() {
  uint16_t result;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "=a"(result)
               : "a"(static_cast<uint16_t>(0x0F00))
               : "ebx", "memory", "cc");
  return result;
}

uint8_t biosDataByte(uint16_t offset) {
  return farRead(kBiosDataSegment, offset);
}

// ---------------------------------------------------------------------------
// Text console (INT 10h, page 0).

uint16_t biosReadCharAttr() {
  uint16_t result;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "=a"(result)
               : "a"(static_cast<uint16_t>(0x0800)), "b"(static_cast<uint16_t>(0))
               : "memory", "cc");
  return result;
}

uint16_t biosGetCursor() {
  uint16_t position;
  uint16_t scratch;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "=d"(position), "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x0300)), "b"(static_cast<uint16_t>(0))
               : "ecx", "memory", "cc");
  return position;
}

void biosSetCursor(uint8_t row, uint8_t column) {
  uint16_t scratch;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x0200)), "b"(static_cast<uint16_t>(0)),
                 "d"(static_cast<uint16_t>(row << 8 | column))
               : "memory", "cc");
}

void biosWriteCharAttr(uint8_t character, uint8_t attribute) {
  uint16_t scratch;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x0900 | character)),
                 "b"(static_cast<uint16_t>(attribute)), "c"(static_cast<uint16_t>(1))
               : "memory", "cc");
}

void biosScrollUp(uint8_t attribute) {
  uint8_t lastRow = biosTextRowsLessOne();
  if (lastRow == 0) lastRow = 24;
  uint8_t lastColumn = static_cast<uint8_t>((biosGetVideoMode() >> 8) - 1);
  uint16_t scratch;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x0601)), "b"(static_cast<uint16_t>(attribute << 8)),
                 "c"(static_cast<uint16_t>(0)),
                 "d"(static_cast<uint16_t>(lastRow << 8 | lastColumn))
               : "memory", "cc");
}

uint8_t biosTextRowsLessOne() {
  uint16_t rows;
  uint16_t scratch;
  // AX=1130h returns a font pointer in ES:BP, which we keep.
  asm volatile("pushw %%es\n\tpushl %%ebp\n\tint $0x10\n\tpopl %%ebp\n\tpopw %%es"
               : "=d"(rows), "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x1130)), "b"(static_cast<uint16_t>(0)),
                 "0"(static_cast<uint16_t>(0))
               : "ecx", "memory", "cc");
  return static_cast<uint8_t>(rows);
}

// ---------------------------------------------------------------------------
// VGA.

uint8_t videoRead(uint16_t offset) {
  return farRead(kVideoSegment, offset);
}

void videoWrite(uint16_t offset, uint8_t value) {
  farWrite(kVideoSegment, offset, value);
}

void portWrite(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

uint8_t portRead(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

// ---------------------------------------------------------------------------
// Keyboard (INT 16h).

bool keyAvailable() {
  bool waiting;
  uint16_t keystroke;  // the keystroke that waits, left in the buffer
  asm volatile("int $0x16"
               : "=@ccnz"(waiting), "=a"(keystroke)
               : "a"(static_cast<uint16_t>(0x0100))
               : "memory");
  return waiting;
}

uint16_t readKeystroke() {
  uint16_t keystroke;
  asm volatile("int $0x16" : "=a"(keystroke) : "a"(static_cast<uint16_t>(0x0000)) : "memory", "cc");
  return keystroke;
}

// ---------------------------------------------------------------------------
// Interrupt vectors and the interrupt flag.

void installRuntimeHandlers() {
  for (int i = 0; i < kVectorSlots; ++i) vectorCopies[i] = getVector(kVectorNumbers[i]);
  vectorsExchanged = false;
  setOwnVector(0x00, divideErrorEntry);
  setOwnVector(0x23, ctrlCEntry);
  setOwnVector(0x24, criticalErrorEntry);
  setOwnVector(0x3F, overlayEntry);
}

void exchangeVectors() {
  for (int i = 0; i < kVectorSlots; ++i) {
    FarPointer current = getVector(kVectorNumbers[i]);
    setVector(kVectorNumbers[i], vectorCopies[i]);
    vectorCopies[i] = current;
  }
  vectorsExchanged = !vectorsExchanged;
}

void restoreVectors() {
  // While exchanged the vectors as found are already in place.
  if (vectorsExchanged) return;
  for (int i = 0; i < kVectorSlots; ++i) setVector(kVectorNumbers[i], vectorCopies[i]);
}

void setCtrlBreakHandler(void (*handler)()) {
  ctrlBreakHandler = handler;
  setOwnVector(0x1B, ctrlBreakEntry);
}

void maskInterrupts() {
  asm volatile("cli" : : : "memory");
}

void unmaskInterrupts() {
  asm volatile("sti" : : : "memory");
}

// ---------------------------------------------------------------------------
// DOS (INT 21h).

const char *commandTail() {
  return reinterpret_cast<const char *>(programSegmentPrefix + kPspCommandTail);
}

uint16_t dosOpenFile(const char *name, uint16_t *handle) {
  uint16_t result;
  bool failed;
  asm volatile("int $0x21"
               : "=a"(result), "=@ccc"(failed)
               : "a"(static_cast<uint16_t>(0x3D00)), "d"(name)
               : "memory");
  if (failed) return result;
  *handle = result;
  return 0;
}

uint16_t dosReadFile(uint16_t handle, void *buffer, uint16_t count, uint16_t *delivered) {
  uint16_t result;
  bool failed;
  asm volatile("int $0x21"
               : "=a"(result), "=@ccc"(failed)
               : "a"(static_cast<uint16_t>(0x3F00)), "b"(handle), "c"(count), "d"(buffer)
               : "memory");
  if (failed) return result;
  *delivered = result;
  return 0;
}

uint16_t dosMoveFilePointer(uint16_t handle, uint8_t origin, int32_t distance) {
  uint16_t result;
  bool failed;
  uint32_t bits = static_cast<uint32_t>(distance);
  asm volatile("int $0x21"
               : "=a"(result), "=@ccc"(failed)
               : "a"(static_cast<uint16_t>(0x4200 | origin)), "b"(handle),
                 "c"(static_cast<uint16_t>(bits >> 16)), "d"(static_cast<uint16_t>(bits))
               : "memory");
  return failed ? result : 0;
}

uint16_t dosCloseFile(uint16_t handle) {
  uint16_t result;
  bool failed;
  asm volatile("int $0x21"
               : "=a"(result), "=@ccc"(failed)
               : "a"(static_cast<uint16_t>(0x3E00)), "b"(handle)
               : "memory");
  return failed ? result : 0;
}

void dosDisplayOutput(uint8_t character) {
  uint16_t scratch;
  asm volatile("int $0x21"
               : "=a"(scratch)
               : "a"(static_cast<uint16_t>(0x0200)), "d"(static_cast<uint16_t>(character))
               : "memory", "cc");
}

void dosTerminate(uint8_t returnCode) {
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | returnCode)) : "memory");
  __builtin_unreachable();
}

// The limits are checked here, before DOS sees the path (it would cut a long
// name to 8.3 and look for that), so that every backend answers alike.
uint16_t dosExec(const char *path, const char *tail) {
  for (uint16_t i = 0; path[i] != 0; ++i) {
    if (i == kExecPathMax) return kErrorPathNotFound;
  }
  uint16_t length = 0;
  while (tail[length] != 0) {
    if (length == kCommandTailMax) return kErrorInvalidFormat;
    execTail[1 + length] = static_cast<uint8_t>(tail[length]);
    ++length;
  }
  execTail[0] = static_cast<uint8_t>(length);
  execTail[1 + length] = kCommandTailEnd;

  const uint8_t *rest = parseFileName(execTail + 1, execFcb1);
  parseFileName(rest, execFcb2);

  uint16_t segment = dataSegment();
  execParameters.environment =
      *reinterpret_cast<const uint16_t *>(programSegmentPrefix + kPspEnvironment);
  execParameters.commandTail = FarPointer{offsetOf(execTail), segment};
  execParameters.fcb1 = FarPointer{offsetOf(execFcb1), segment};
  execParameters.fcb2 = FarPointer{offsetOf(execFcb2), segment};
  return dosExecRaw(path, &execParameters);
}

uint8_t dosChildReturnCode() {
  uint16_t result;
  asm volatile("int $0x21" : "=a"(result) : "a"(static_cast<uint16_t>(0x4D00)) : "memory", "cc");
  return static_cast<uint8_t>(result);
}
