// testing.h: the hosted PC inside a test process. A test makes a fresh
// machine, runs a program's entry point in this process (dosTerminate comes
// back here instead of ending the process) and then looks at the machine.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "hosted/display/display.h"

namespace hosted::testing {

// A fresh machine owned by this process: step clock, the given video mode set
// as at a DOS prompt (default 3), empty keyboard, interrupts allowed, the
// vectors as a DOS prompt has them, and relative names looked up as pcrun
// --append=APPEND has them: files in the current directory and then along
// append (DIR:DIR...), programs along append only; none by default, so that
// a test sees only its own files. Unset, append is that of programs
// installed in programFolder. Replaces any machine made before.
void resetMachine(uint8_t mode = 3, const std::optional<std::string> &append = std::string(),
                  const std::string &programFolder = {});

struct RunResult {
  int returnCode = 0;  // the code passed to dosTerminate, 0 when entry returned
  std::string output;  // what dosDisplayOutput wrote, byte for byte
};

// Runs entry (a program's programMain) with the command tail (without the
// CR, which is added) on the current machine, to its end: dosTerminate, or
// dosTerminate(0) when entry returns, as a program's start-up has it. Files
// are host files relative to the current directory, closed by that end.
RunResult runInProcess(void (*entry)(), const char *tail);

// The machine as it stands.
Frame frame();                               // a copy of screen, palette and text
const uint8_t *videoMemory();                // the 64 KiB at A000h
uint8_t dacEntry(int index, int component);  // 6-bit intensity
bool interruptsMasked();

// Puts a keystroke word into the BIOS keyboard buffer as if typed now.
void typeKeystroke(uint16_t word);

// Ctrl-Break typed now: the keystroke 0000h and the 1Bh notice.
void typeCtrlBreak();

// Leaves the machine's lock unrecoverable, as an owner that died holding it
// and a next owner that gave it back unrepaired would.
void breakMachineLock();

}  // namespace hosted::testing
