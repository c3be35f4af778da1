// display.cpp: being written.
