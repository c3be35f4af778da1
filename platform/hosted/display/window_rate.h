// window_rate.h: the exact refresh rate of the display a window is on, where
// the system gives it.
#pragma once

#include <SDL.h>

#include "hosted/display/refresh_rate.h"

namespace hosted {

// The rate of the mode of the monitor under the window's centre, from its
// timings (XRandR on X11); unknown elsewhere (Wayland through SDL2 gives
// only whole numbers), or when the server gives no timings (Xvfb).
RefreshRate windowModeRate(SDL_Window *window);

}  // namespace hosted
