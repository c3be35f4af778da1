// terminal_screen.h: a frame as a text terminal shows it, in two pure steps:
// laid out as a grid of cells the size of the terminal, then encoded as the
// bytes that bring the terminal from the cells it shows to the new ones.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "hosted/display/display.h"

namespace hosted {

// One character cell: a character of the PC's set (or kUpperHalf) and its
// colours as 0xRRGGBB.
struct Cell {
  uint16_t character = 0x20;
  uint32_t foreground = 0;
  uint32_t background = 0;
  bool operator==(const Cell &) const = default;
};

constexpr uint16_t kUpperHalf = 0x100;  // U+2580: two pixels a cell, not in code page 437

// The frame in a terminal of columns x rows cells, row after row. A pixel
// mode's picture (pc/picture.h) is fitted at 4:3, centred, each cell two
// pixels (upper half in the foreground, lower half in the background); when
// the picture is shrunk, each of those pixels takes the brightest palette
// entry of the block of picture pixels it stands for, so that a single-pixel
// star stays visible. A text screen is laid out from its characters, cell for
// cell from the top left, cut at the terminal's edges.
// cells is filled anew (its storage kept from frame to frame).
void layOutFrame(const Frame &frame, int columns, int rows, std::vector<Cell> &cells);

// The nearest colour of the 256-colour palette (its cube or its grey ramp).
int colour256(uint32_t rgb);

// Knows what the terminal shows and encodes each new grid as one
// synchronized update that sends only the cells that differ.
class CellEncoder {
 public:
  explicit CellEncoder(bool trueColour) : trueColour_(trueColour) {}
  // Nothing on the terminal is known (a new size, a cleared screen): the
  // next update clears it and sends every cell.
  void forget() { shownValid_ = false; }
  // The bytes of the update to cells (columns x rows); the frame gives the
  // cursor, shown in text modes.
  const std::string &encode(const std::vector<Cell> &cells, int columns, int rows,
                            const Frame &frame);

 private:
  void appendColour(bool foreground, uint32_t rgb);

  bool trueColour_;
  std::vector<Cell> shown_;  // what the terminal shows
  bool shownValid_ = false;  // shown_ matches the terminal
  std::string update_;       // bytes of one update
};

}  // namespace hosted
