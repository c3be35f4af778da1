// host.h: what a program's module asks of the page: the imports that page.js
// gives it. The waits unwind the module (Asyncify) and give the browser its
// turn until the page rewinds it, when they return.
#pragma once

#include <stdint.h>

// An import of the module's "env", named as the function. (Built natively,
// for the tests, the page is a fake one linked in.)
#if defined(__wasm__)
#define WEB_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))
#else
#define WEB_IMPORT(name)
#endif

extern "C" {

// Machine time in ns: page time since the run began, standing still while
// the page is hidden.
double WEB_IMPORT(web_host_now) web_host_now();
// Returns once machine time reaches untilNs.
void WEB_IMPORT(web_host_sleep) web_host_sleep(double untilNs);
// Returns when a key is typed, or once machine time reaches untilNs
// (negative: no bound).
void WEB_IMPORT(web_host_wait_key) web_host_wait_key(double untilNs);
// Returns after the browser has had a turn; no time passes.
void WEB_IMPORT(web_host_yield) web_host_yield();
// Runs the program at path with the command tail on this machine, which
// the page hands to it and back; returns its return code, or -1 when there
// is no such program.
int WEB_IMPORT(web_host_exec) web_host_exec(const char *path, const char *tail, int tailLength);
// Ends this program with the return code; never returns.
[[noreturn]] void WEB_IMPORT(web_host_terminate) web_host_terminate(int code);

// The page's DOS folder. A file is opened by name: a number, or -1 when no
// such file exists; reads take a position and deliver up to count bytes.
int WEB_IMPORT(web_host_open) web_host_open(const char *name);
double WEB_IMPORT(web_host_file_size) web_host_file_size(int file);
int WEB_IMPORT(web_host_file_read)
    web_host_file_read(int file, double position, void *buffer, int count);
void WEB_IMPORT(web_host_close) web_host_close(int file);

// A character of DOS output (07h sounds the bell).
void WEB_IMPORT(web_host_output) web_host_output(int character);
// A shot of the screen after retrace `retrace`: width x height, RGB.
void WEB_IMPORT(web_host_shot)
    web_host_shot(double retrace, const uint8_t *rgb, int width, int height);
}
