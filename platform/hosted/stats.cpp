// stats.cpp: being written.
