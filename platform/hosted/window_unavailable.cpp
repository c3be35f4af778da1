// window_unavailable.cpp: being written.
