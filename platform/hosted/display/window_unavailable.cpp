// window_unavailable.cpp: the window's stand-in in a build without SDL2
// (STARS_WINDOW=OFF): there is no window to open.
#include <stdio.h>

#include "hosted/display/display.h"

namespace hosted {

std::unique_ptr<Display> makeWindowDisplay(ScaleKind, char *error, int errorSize) {
  snprintf(error, static_cast<size_t>(errorSize),
           "this pcrun was built without the window (STARS_WINDOW=OFF)");
  return nullptr;
}

}  // namespace hosted
