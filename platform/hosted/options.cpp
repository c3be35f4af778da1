// options.cpp: being written.
