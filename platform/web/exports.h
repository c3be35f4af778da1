// exports.h: what the page calls in a program's module (its wasm exports,
// listed again in CMakeLists.txt), with what each one takes and gives.
#pragma once

#include <stdint.h>

extern "C" {

// Strings and bytes between the page and the module go through this buffer.
char *web_buffer();
int web_buffer_size();
// Where a waiting program's stack is unwound to (Asyncify's data).
char *web_async_buffer();
int web_async_buffer_size();

// The command tail: length bytes in the buffer.
void web_set_tail(int length);
// Runs the program to its end (dosTerminate, or its return: code 0).
void web_main();
// The first program's machine: the clock (step or real) and the test hooks,
// keys, shots and the refresh rate ("vga" or Hz) as three zero-terminated
// strings in the buffer. Returns what is wrong with the hooks, or null.
const char *web_configure(int step);
// The machine, which the page copies into a child's module and back.
void *web_machine();
int web_machine_size();

// Modifier bits of web_key.
constexpr int kWebShift = 1, kWebCtrl = 2, kWebAlt = 4, kWebCapsLock = 8, kWebNumLock = 16;
// A key by its KeyboardEvent.code (in the buffer) with the modifier bits;
// returns whether it did anything on the PC.
int web_key(int modifiers);

// The frame to show at machine time nowNs (negative: the program has ended,
// its live screen), or null when it is the one shown last and force is 0:
// width, height and whether graphics as three 32-bit words, then RGBA.
const void *web_frame(double nowNs, int force);
// A refresh of the page showed what web_frame gives at nowNs; and the
// figures of what it showed: 0 refreshes, 1 retraces never shown, 2 retraces
// shown more than once; and 3 the retraces the programs missed.
void web_presented(double nowNs);
double web_display_figure(int which);
// The text screen's lines as UTF-8.
const char *web_text();
// The first program has ended: the shots still due are of the last screen.
void web_end_run();
// Frames counted, and machine time from the first to the last (real clock).
double web_frames();
double web_frame_span_ns();
// Whether the program's divide-error vector holds the run-time handler.
int web_divide_handler();
// The bell's beep (pc/speaker.h), for the page to play as the window does:
// four doubles, the timer's clock (Hz), timer 2's divisor, the length in
// seconds, the height of the square wave (a fraction of full scale).
const double *web_bell();
}
