// display.h: what the hosted PC shows a person, and the keys that person types.
// The machine hands whole frames to a Display on the display thread; a
// Display hands host keys back through the KeySink. Backends: window (SDL2),
// terminal, and none.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "hosted/base/scaling.h"
#include "hosted/display/display_kind.h"
#include "hosted/display/keymap.h"
#include "hosted/display/refresh_rate.h"
#include "pc/frame.h"
#include "pc/text.h"

namespace hosted {

// What a display is shown is the PC's frame, and text is drawn in its cells.
using pc::Frame;
using pc::kGlyphHeight;
using pc::kGlyphWidth;
using pc::kTextColumnsMax;
using pc::kTextRowsMax;

// Where a display sends what the person types.
class KeySink {
 public:
  virtual ~KeySink() = default;
  // A BIOS keystroke word (character low, scan code high).
  virtual void typeKeystroke(uint16_t word) = 0;
  // Ctrl-Break: the keystroke 0000h and the 1Bh notice.
  virtual void typeCtrlBreak() = 0;
  // A key the host keeps (a shot, a recording), for the display thread to
  // carry out once the pump is done. Nothing where no one takes them.
  virtual void hostKey(HostKey) {}
};

class Display {
 public:
  virtual ~Display() = default;
  // Shows a whole frame; called on the display thread about once per retrace.
  // A display may drop frames (a 60 Hz host, a terminal's update limit).
  // Returns whether one of the display's refreshes (an update of a terminal)
  // shows it, for the run's figures of what the display did.
  virtual bool show(const Frame &frame) = 0;
  // The display's refresh rate, as exact as the system gives it (unknown
  // when it does not say).
  virtual RefreshRate refreshRate() const { return {}; }
  // Asks the display to present in step with its refreshes (vsync), each
  // show waiting for the next one; false where it cannot, and it stays on
  // a schedule of its own.
  virtual bool syncToRefresh() { return false; }
  // Handles pending host input without blocking: keys go to the sink.
  // Returns false once the person has closed the display.
  virtual bool pump(KeySink &keys) = 0;
  // The run has ended with this last frame. With hold, keeps showing it
  // until a PC key or a close, while the host keys go to keys (hostKey) and
  // leave the hold as it is; then gives the screen back (a beep still
  // sounding is heard to its end first). In a text mode the
  // text left on the screen stays in front of the user.
  virtual void finish(const Frame &last, bool hold, KeySink &keys) = 0;
  // Sounds the bell (07h was written) once, however often it rang since the
  // last call; a bell that rings while the beep sounds adds nothing to it.
  // Nothing for displays that make no sound: on a terminal the 07h on
  // standard output is the terminal's own bell.
  virtual void ringBell() {}
  // Tells the person what a host key did (where a shot was saved, why a
  // recording stopped), for a moment: the window's title for a few seconds.
  // Nothing for displays without a place for it.
  virtual void say(const std::string &) {}
  // Whether a recording started by a host key runs: the window's title says
  // so while it does.
  virtual void showRecording(bool) {}
  // Puts the host terminal back as it was; async-signal-safe, for the
  // signal and crash paths. Nothing for displays that did not change it.
  virtual void emergencyRestore() {}
  // Whether a person can type into it: a key read with no scripted key
  // left waits for one only then.
  virtual bool takesKeys() const { return true; }
};

// Makes the display of that kind; Auto picks the window when a display server
// is reachable, else the terminal when standard output is a terminal, else
// none. Returns null with a message in error when the kind is not available.
// scale is how the window scales the picture.
std::unique_ptr<Display> makeDisplay(DisplayKind kind, ScaleKind scale, char *error, int errorSize);

// Backends, each in its own file.
std::unique_ptr<Display> makeWindowDisplay(ScaleKind scale, char *error, int errorSize);
std::unique_ptr<Display> makeTerminalDisplay(char *error, int errorSize);
std::unique_ptr<Display> makeNullDisplay();

}  // namespace hosted
