// window_rate.cpp: a window's display mode through XRandR, for the exact
// rate SDL2 rounds to whole hertz. In a file of its own because Xlib's
// headers define Display, None and Status, names the rest of us use.
#include "hosted/display/window_rate.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace hosted {
namespace {

RefreshRate rateUnder(::Display *display, ::Window window) {
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return {};
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  const ::Window root = attributes.root;
  int x = 0, y = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, &x,
                             &y, &child)) {
    return {};
  }
  XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return {};
  RefreshRate rate;
  for (int i = 0; i < resources->ncrtc && !rate.known(); ++i) {
    XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (!crtc) continue;
    const bool under = crtc->mode != 0 && x >= crtc->x &&
                       x < crtc->x + static_cast<int>(crtc->width) && y >= crtc->y &&
                       y < crtc->y + static_cast<int>(crtc->height);
    for (int m = 0; under && m < resources->nmode; ++m) {
      const XRRModeInfo &mode = resources->modes[m];
      if (mode.id != crtc->mode) continue;
      rate = modeRate(mode.dotClock, mode.hTotal, mode.vTotal, mode.modeFlags & RR_Interlace,
                      mode.modeFlags & RR_DoubleScan);
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return rate;
}

}  // namespace

RefreshRate windowModeRate(SDL_Window *window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  return rateUnder(info.info.x11.display, info.info.x11.window);
}

}  // namespace hosted
