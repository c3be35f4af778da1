// window_presenter.h: the two ways the window's picture is drawn, to the
// same result: through an SDL renderer or by our own scaling into the
// window's surface.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include <memory>

#include "hosted/base/scaling.h"

namespace hosted {

// What is to be shown: width x height pixels of 0xAARRGGBB.
struct ArgbPicture {
  const uint32_t *argb = nullptr;
  int width = 0, height = 0;
};

// Draws pictures into the window, one way or the other.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void present(const ArgbPicture &picture) = 0;
  // The whole window black, before the first picture.
  virtual void clear() = 0;
  // The display server may have lost what was drawn: the next present
  // sends the whole window.
  virtual void invalidate() {}
  // Each present from now on waits for the display's refresh; false where
  // this presenter cannot.
  virtual bool syncToRefresh() { return false; }
};

// The presenter for window: the way STARS_WINDOW_RENDER asks for, or the
// host's best. Null, with the reason in error, when neither way can draw
// into it.
std::unique_ptr<Presenter> makePresenter(SDL_Window *window, ScaleKind scale, char *error,
                                         int errorSize);

}  // namespace hosted
