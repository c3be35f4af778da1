// host.h: what a program's module asks of the page (host_library.js). The
// waits suspend the module and give the browser its turn until they return.
#pragma once

#include <stdint.h>

extern "C" {

// Machine time in ns: page time since the run began, standing still while
// the page is hidden.
double web_host_now();
// Returns once machine time reaches untilNs.
void web_host_sleep(double untilNs);
// Returns when a key is typed, or once machine time reaches untilNs
// (negative: no bound).
void web_host_wait_key(double untilNs);
// Returns after the browser has had a turn; no time passes.
void web_host_yield();
// Runs the program at path with the command tail on this machine, which
// the page hands to it and back; returns its return code, or -1 when there
// is no such program.
int web_host_exec(const char *path, const char *tail, int tailLength);
// Ends this program with the return code; never returns.
[[noreturn]] void web_host_terminate(int code);

// The page's DOS folder. A file is opened by name: a number, or -1 when no
// such file exists; reads take a position and deliver up to count bytes.
int web_host_open(const char *name);
double web_host_file_size(int file);
int web_host_file_read(int file, double position, void *buffer, int count);
void web_host_close(int file);

// A character of DOS output (07h sounds the bell).
void web_host_output(int character);
// A shot of the screen after retrace `retrace`: width x height, RGB.
void web_host_shot(double retrace, const uint8_t *rgb, int width, int height);
}
