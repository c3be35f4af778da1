// terminal_display.cpp: being written.
