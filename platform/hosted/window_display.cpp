// window_display.cpp: being written.
