// shot.cpp: being written.
