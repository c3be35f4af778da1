// picture.h: a frame as the pixels a monitor shows: the one place where a
// screen is drawn. The window, the recorder, shots, the page and the
// terminal only scale or encode what it gives.
#pragma once

#include <stdint.h>

#include "pc/frame.h"
#include "pc/text.h"

namespace pc {

// width x height pixels, each an index into palette, row after row. A pixel
// mode gives its framebuffer and its DAC widened to 8 bits; a text screen
// gives its cells drawn with the font, 8 x 16 pixels a cell, through the 16
// text colours (palette entries 0-15).
// Plain data, room for the largest picture (a text screen of the largest
// size); the pixels past width x height are not set, so that making one
// (static, or std::make_unique_for_overwrite) costs no clearing.
constexpr int kPicturePixelsMax =
    kTextColumnsMax * kGlyphWidth * kTextRowsMax * kGlyphHeight;  // 640 x 800
static_assert(kPicturePixelsMax >= kFramePixelsMax);
struct Picture {
  int width = 0;
  int height = 0;
  uint8_t palette[256][3] = {};  // red, green, blue, 8 bits each
  uint8_t pixels[kPicturePixelsMax];
};

// Whether a text screen blinks: a still picture (a shot) shows the cursor and
// every character steadily; a monitor at the frame's retrace shows the cursor
// and the characters with attribute bit 7 come and go.
enum class Blink : bool { Still, AsShown };

// The picture of frame. A text screen's size is cut to the text buffer's
// (kTextColumnsMax x kTextRowsMax) and is at least one cell.
void framePicture(const Frame &frame, Blink blink, Picture &picture);

}  // namespace pc
