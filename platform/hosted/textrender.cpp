// textrender.cpp: being written.
