// platform.h: the PC services that the demo and the loader use, and nothing more.
// Each backend (hosted/ on Linux, dos/ on a real DOS PC, web/ in a browser)
// implements every function here; demo/ and loader/ include no other
// platform header.
#pragma once

#include <stdint.h>

// ---------------------------------------------------------------------------
// Hardware numbers, each named once.

// VGA ports.
constexpr uint16_t kDacReadIndex = 0x3C7;   // DAC read index (entry to read next)
constexpr uint16_t kDacWriteIndex = 0x3C8;  // DAC write index (entry to write next)
constexpr uint16_t kDacData = 0x3C9;        // DAC data: red, green, blue in turn
constexpr uint16_t kInputStatus1 = 0x3DA;   // Input Status Register 1 (colour modes)
constexpr uint8_t kVerticalRetrace = 0x08;  // its bit 3: set during vertical retrace

// Memory.
constexpr uint16_t kVideoSegment = 0xA000;     // VGA memory, graphics modes
constexpr uint16_t kBiosDataSegment = 0x0040;  // BIOS data area
constexpr uint16_t kBiosVideoMode = 0x0049;    // offset of the current mode byte

// Video modes (INT 10h AH=00h) and mode 13h's screen.
constexpr uint8_t kMode13h = 0x13;       // 320 x 200, 256 colours
constexpr uint8_t kModeText80 = 0x03;    // 80 x 25 colour text
constexpr uint8_t kModeMonoText = 0x07;  // 80 x 25 monochrome text
constexpr uint16_t kScreenWidth = 320;   // pixels per line in mode 13h
constexpr uint16_t kScreenHeight = 200;  // lines in mode 13h

// Keystroke words (INT 16h AH=00h): character low, scan code high.
constexpr uint16_t kCtrlBreakKeystroke = 0x0000;

// DOS.
constexpr uint8_t kSeekFromStart = 0x00;    // INT 21h AH=42h, AL=00h
constexpr uint8_t kSeekFromCurrent = 0x01;  // INT 21h AH=42h, AL=01h
constexpr uint8_t kSeekFromEnd = 0x02;      // INT 21h AH=42h, AL=02h
constexpr uint16_t kExecPathMax = 79;       // the longest path EXEC (INT 21h AH=4Bh) takes
constexpr uint8_t kCommandTailEnd = 0x0D;   // CR ends the command tail
constexpr uint8_t kCommandTailMax = 126;    // characters of a tail: the PSP holds 127 with the CR

// DOS error codes, in AX with the carry flag set.
constexpr uint16_t kErrorInvalidFunction = 0x01;
constexpr uint16_t kErrorFileNotFound = 0x02;
constexpr uint16_t kErrorPathNotFound = 0x03;
constexpr uint16_t kErrorTooManyOpenFiles = 0x04;
constexpr uint16_t kErrorAccessDenied = 0x05;
constexpr uint16_t kErrorInvalidHandle = 0x06;
constexpr uint16_t kErrorInvalidFormat = 0x0B;
constexpr uint16_t kErrorSeek = 0x19;  // a position before the start or past 4 GiB

// The interrupt vectors a program may take over (installRuntimeHandlers,
// exchangeVectors, restoreVectors), in slot order.
constexpr int kVectorSlots = 19;
constexpr uint8_t kVectorNumbers[kVectorSlots] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34,
                                                  0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B,
                                                  0x3C, 0x3D, 0x3E, 0x3F, 0x75};

// ---------------------------------------------------------------------------
// Program entry. Each program defines programMain; the backend's start-up
// calls it once the machine is ready. Returning ends the program with code 0.
void programMain();

// A program may also define this: what `--help` prints when the program is
// started directly on a host (a DOS build never shows it).
extern const char programHelp[];

// ---------------------------------------------------------------------------
// Video mode (INT 10h).

// AH=00h: sets the mode (bit 7 clear), clears its screen, cursor top left.
// Mode 13h: every pixel 0 and the standard VGA palette in the DAC.
void biosSetVideoMode(uint8_t mode);

// AH=0Fh: current mode in the low byte, text columns in the high byte.
uint16_t biosGetVideoMode();

// A byte of the BIOS data area (segment 0040h), such as kBiosVideoMode.
uint8_t biosDataByte(uint16_t offset);

// ---------------------------------------------------------------------------
// Text console (INT 10h, page 0). Used by the demo's console layer only.

// AH=08h: character in the low byte and attribute in the high byte at the cursor.
uint16_t biosReadCharAttr();

// AH=03h: cursor row in the high byte, column in the low byte.
uint16_t biosGetCursor();

// AH=02h: puts the cursor at row, column.
void biosSetCursor(uint8_t row, uint8_t column);

// AH=09h, CX=1: writes the character with the attribute at the cursor; the
// cursor does not move.
void biosWriteCharAttr(uint8_t character, uint8_t attribute);

// AX=0601h over the whole screen: scrolls up one line, the new bottom line
// blank in the attribute.
void biosScrollUp(uint8_t attribute);

// AX=1130h, BH=0: DL, the number of text rows less one (0 on adapters that
// do not answer, which means 25 rows).
uint8_t biosTextRowsLessOne();

// ---------------------------------------------------------------------------
// VGA: the framebuffer at A000h and the ports.

// A byte of VGA memory at A000h:offset. In mode 13h offset y * 320 + x is
// the palette index of pixel (x, y).
uint8_t videoRead(uint16_t offset);
void videoWrite(uint16_t offset, uint8_t value);

// Port output and input. kDacWriteIndex, kDacData step through the palette,
// wrapping from entry 255 to 0. Reading kInputStatus1 may wait until its
// retrace bit next changes, so that polling it does not burn the processor;
// the value returned is true at the moment it is returned.
void portWrite(uint16_t port, uint8_t value);
uint8_t portRead(uint16_t port);

// ---------------------------------------------------------------------------
// Keyboard (INT 16h).

// AH=01h: whether a keystroke waits; it stays in the buffer.
bool keyAvailable();

// AH=00h: waits for a keystroke and removes it. Ctrl-Break gives 0000h.
uint16_t readKeystroke();

// ---------------------------------------------------------------------------
// Interrupt vectors and the processor's interrupt flag.

// Start-up (called first): copies the 19 vectors 00h, 02h, 1Bh, 21h, 23h,
// 24h, 34h-3Fh and 75h, then installs the run-time handlers on 00h (divide
// error), 23h (Ctrl-C: ends the program with code 255), 24h (critical error)
// and 3Fh (overlay call).
void installRuntimeHandlers();

// Exchanges the 19 vectors with the copies: before dosExec the child gets the
// vectors as found; after it the program's own handlers are back.
void exchangeVectors();

// Sets the 19 vectors back from the copies (before the program ends).
void restoreVectors();

// Vector 1Bh: the handler runs at interrupt time on every Ctrl-Break, in
// place of the one before, which is not called. It may only set a flag.
void setCtrlBreakHandler(void (*handler)());

// CLI and STI. Services called while masked still work; keystrokes typed
// meanwhile are held until interrupts are allowed again.
void maskInterrupts();
void unmaskInterrupts();

// ---------------------------------------------------------------------------
// DOS (INT 21h). Operations that can fail return 0 on success, else the DOS
// error code (carry set).

// PSP offset 81h: the text after the program name, ended by kCommandTailEnd.
const char *commandTail();

// AH=3Dh, AL=00h: opens a zero-terminated name read-only.
uint16_t dosOpenFile(const char *name, uint16_t *handle);

// AH=3Fh: reads up to count bytes; *delivered is fewer, down to 0, at the end.
uint16_t dosReadFile(uint16_t handle, void *buffer, uint16_t count, uint16_t *delivered);

// AH=42h: moves the file pointer by a signed 32-bit distance from the start
// (kSeekFromStart), the current position (kSeekFromCurrent) or the end
// (kSeekFromEnd).
uint16_t dosMoveFilePointer(uint16_t handle, uint8_t origin, int32_t distance);

// AH=3Eh.
uint16_t dosCloseFile(uint16_t handle);

// AH=02h: the character goes to standard output; 07h sounds the bell.
void dosDisplayOutput(uint8_t character);

// AH=4Ch: ends the program, closing its files; the parent continues.
[[noreturn]] void dosTerminate(uint8_t returnCode);

// AX=4B00h: runs the program at path (zero-terminated, at most 79
// characters; where a relative one is looked for is the backend's, see its
// README) with the command tail (zero-terminated here, at most 126
// characters) and returns when it has ended. Fails when the child cannot be
// started; a longer path fails with kErrorPathNotFound and a longer tail
// with kErrorInvalidFormat on every backend, before anything is looked up.
uint16_t dosExec(const char *path, const char *tail);

// AH=4Dh: the return code of the child that dosExec ran last.
uint8_t dosChildReturnCode();
