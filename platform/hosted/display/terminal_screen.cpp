// terminal_screen.cpp: laying a frame out in terminal cells, and encoding a
// grid of cells as the escape sequences of one terminal update.
#include "hosted/display/terminal_screen.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "pc/picture.h"
#include "pc/text.h"

namespace hosted {
namespace {

// Turns a frame into the bytes of one terminal update in two steps that meet in a vector of cells.
// layOutFrame refills that grid from a pixel picture or a text screen, touching nothing but its
// arguments. CellEncoder::encode then compares the grid with its own copy of what the terminal
// shows and sends cursor moves, colours and glyphs for the differences. That copy lasts from one
// call to the next, so every returned update has to reach the terminal in order, or forget() must
// come before the next encode.
constexpr char kBeginUpdate[] = "\x1b[?2026h";
// A terminal that knows this mode holds its drawing until this arrives, so a half-sent frame isn't
// seen.
constexpr char kEndUpdate[] = "\x1b[?2026l";

uint32_t packRgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} << 16 | g << 8 | b;
}

// The 256-colour palette's 6 x 6 x 6 cube levels.
constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// A tie keeps the lower level: 115 lies 20 from both 95 and 135 and gives index 1.
int nearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (abs(kCubeLevels[i] - v) < abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

// Glyphs the terminal surely draws one cell wide: ASCII and U+2500-U+259F.
bool singleWidth(const char *utf8) {
  const auto *u = reinterpret_cast<const unsigned char *>(utf8);
  // The second byte is looked at only after 0xE2, so an empty string is never read past its
  // terminator.
  return u[0] < 0x80 || (u[0] == 0xE2 && u[1] >= 0x94 && u[1] <= 0x96);
}

void layOutPicture(const pc::Picture &picture, int columns, int rows, std::vector<Cell> &cells) {
  // The largest 4:3 area of half-cell pixels (taken as square) that fits.
  int height = rows * 2;
  // In 80 x 24 cells the height is 48 and the width 64, leaving 8 columns free on each side.
  int width = height * 4 / 3;
  if (width > columns) {
    width = columns;
    // The height is kept even so that every cell used gets both its halves: a width of 50 gives
    // 37, cut to 36.
    height = (width * 3 / 4) & ~1;
  }
  if (width < 1 || height < 2) return;
  const int left = (columns - width) / 2;
  const int top = (rows - height / 2) / 2;

  const int sourceWidth = picture.width, sourceHeight = picture.height;
  if (sourceWidth < 1 || sourceHeight < 1) return;
  uint32_t colours[256];
  int brightness[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t r = picture.palette[i][0], g = picture.palette[i][1], b = picture.palette[i][2];
    colours[i] = packRgb(r, g, b);
    // Green weighs most and blue least; the sum only ranks palette entries against each other.
    brightness[i] = 2 * r + 5 * g + b;
  }
  // One entry more than the width, so each block ends where the next begins and no source column
  // is skipped when shrinking.
  std::vector<int> columnStart(static_cast<size_t>(width) + 1);
  for (int x = 0; x <= width; ++x) columnStart[x] = x * sourceWidth / width;

  const uint8_t *pixels = picture.pixels;
  for (int y = 0; y < height; ++y) {
    const int y0 = y * sourceHeight / height;
    int y1 = (y + 1) * sourceHeight / height;
    // When the picture is enlarged, neighbouring rows can start at the same source row; the block
    // still needs one row to sample.
    if (y1 <= y0) y1 = y0 + 1;
    Cell *row = &cells[static_cast<size_t>(top + y / 2) * columns + left];
    for (int x = 0; x < width; ++x) {
      const int x0 = columnStart[x];
      const int x1 = columnStart[x + 1] > x0 ? columnStart[x + 1] : x0 + 1;
      uint8_t best = pixels[y0 * sourceWidth + x0];
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t *line = pixels + sy * sourceWidth;
        for (int sx = x0; sx < x1; ++sx) {
          // Strictly brighter, so among equals the first pixel found, from the top left, wins.
          if (brightness[line[sx]] > brightness[best]) best = line[sx];
        }
      }
      Cell &cell = row[x];
      if (y % 2 == 0) {
        cell.character = kUpperHalf;
        cell.foreground = colours[best];
      } else {
        cell.background = colours[best];
      }
    }
  }
  // A cell of one colour is sent as a space: fewer bytes, same picture.
  for (Cell &cell : cells) {
    // The foreground is zeroed too, so a black picture cell equals an untouched one of the border.
    if (cell.character == kUpperHalf && cell.foreground == cell.background) {
      cell.character = 0x20;
      cell.foreground = 0;
    }
  }
}

void layOutText(const Frame &frame, int terminalColumns, int terminalRows,
                std::vector<Cell> &cells) {
  const int columns = frame.columns < kTextColumnsMax ? frame.columns : kTextColumnsMax;
  const int rows = frame.rows < kTextRowsMax ? frame.rows : kTextRowsMax;
  for (int row = 0; row < rows && row < terminalRows; ++row) {
    for (int column = 0; column < columns && column < terminalColumns; ++column) {
      // The stride is the clamped column count, not the terminal's. A word of 0x1F41 is character
      // 0x41 with foreground entry 15 and background entry 1.
      const uint16_t word = frame.text[row * columns + column];
      const uint8_t attribute = word >> 8;
      const uint8_t *fg = pc::kTextPalette[attribute & 0x0F];
      // Three bits only: the attribute's top bit doesn't reach the background.
      const uint8_t *bg = pc::kTextPalette[(attribute >> 4) & 0x07];
      Cell &cell = cells[static_cast<size_t>(row) * terminalColumns + column];
      cell.character = word & 0xFF;
      cell.foreground = packRgb(fg[0], fg[1], fg[2]);
      cell.background = packRgb(bg[0], bg[1], bg[2]);
    }
  }
}

}  // namespace

void layOutFrame(const Frame &frame, int columns, int rows, std::vector<Cell> &cells) {
  // Cells that the layout doesn't reach stay black spaces, which makes the borders and wipes the
  // previous frame.
  cells.assign(static_cast<size_t>(columns) * rows, Cell{});
  if (frame.kind == pc::FrameKind::Pixels) {
    // Its picture, which for a pixel mode is its pixels through the DAC.
    const auto picture = std::make_unique_for_overwrite<pc::Picture>();
    pc::framePicture(frame, pc::Blink::AsShown, *picture);
    layOutPicture(*picture, columns, rows, cells);
  } else {
    layOutText(frame, columns, rows, cells);
  }
}

int colour256(uint32_t rgb) {
  const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  const int cr = nearestCubeLevel(r), cg = nearestCubeLevel(g), cb = nearestCubeLevel(b);
  const auto distance = [&](int x, int y, int z) {
    return (r - x) * (r - x) + (g - y) * (g - y) + (b - z) * (b - z);
  };
  const int cubeDistance = distance(kCubeLevels[cr], kCubeLevels[cg], kCubeLevels[cb]);
  // The grey ramp 232-255 runs 8, 18, ... 238.
  int grey = ((r + g + b) / 3 - 8 + 5) / 10;
  grey = grey < 0 ? 0 : grey > 23 ? 23 : grey;
  const int level = 8 + 10 * grey;
  // On a tie the cube wins, so pure white is 231.
  if (distance(level, level, level) < cubeDistance) return 232 + grey;
  return 16 + 36 * cr + 6 * cg + cb;
}

void CellEncoder::appendColour(bool foreground, uint32_t rgb) {
  char sgr[32];
  if (trueColour_) {
    snprintf(sgr, sizeof sgr, "\x1b[%d;2;%u;%u;%um", foreground ? 38 : 48, rgb >> 16 & 0xFF,
             rgb >> 8 & 0xFF, rgb & 0xFF);
  } else {
    snprintf(sgr, sizeof sgr, "\x1b[%d;5;%dm", foreground ? 38 : 48, colour256(rgb));
  }
  update_ += sgr;
}

const std::string &CellEncoder::encode(const std::vector<Cell> &cells, int columns, int rows,
                                       const Frame &frame) {
  update_.clear();
  update_ += kBeginUpdate;
  // Only the number of cells is compared. A change from 80 x 24 to 96 x 20 keeps 1920 cells, so
  // the caller must call forget() for it.
  if (!shownValid_ || shown_.size() != cells.size()) {
    update_ += "\x1b[0m\x1b[2J";
    shown_.assign(cells.size(), Cell{});
    // Nothing on the terminal is known now: every cell counts as changed.
    for (Cell &cell : shown_) cell.character = 0xFFFF;
  }
  // Colours aren't remembered between updates, so the first changed cell sends both.
  bool haveColours = false;
  uint32_t foreground = 0, background = 0;
  int cursorRow = -1, cursorColumn = -1;  // where the terminal's cursor is, -1 unknown
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const size_t index = static_cast<size_t>(row) * columns + column;
      const Cell &cell = cells[index];
      if (cell == shown_[index]) continue;
      // Adjacent changed cells need only one move, since drawing a glyph advances the cursor.
      // Terminal positions count from 1.
      if (row != cursorRow || column != cursorColumn) {
        char move[32];
        snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
        update_ += move;
      }
      // A blank shows no foreground, so a change in that alone sends no colour, and the variable
      // keeps what the terminal last got.
      const bool blank = cell.character == 0x20 || cell.character == 0x00;
      if (!haveColours || (!blank && cell.foreground != foreground)) {
        appendColour(true, cell.foreground);
        foreground = cell.foreground;
      }
      if (!haveColours || cell.background != background) {
        appendColour(false, cell.background);
        background = cell.background;
      }
      haveColours = true;
      // kUpperHalf is tested first because the cast to eight bits would turn 0x100 into 0.
      const char *glyphText = cell.character == kUpperHalf
                                  ? "\u2580"
                                  : pc::cp437ToUtf8(static_cast<uint8_t>(cell.character));
      update_ += glyphText;
      cursorRow = row;
      cursorColumn = column + 1;
      // Past the last column, or after a glyph of uncertain width, the
      // cursor's place is not known.
      if (cursorColumn >= columns || !singleWidth(glyphText)) cursorRow = -1;
      shown_[index] = cell;
    }
  }
  shownValid_ = true;
  // The cursor is placed last, as drawing cells moves it, and is sent even when no cell changed.
  // Outside the terminal or the frame it is hidden.
  if (frame.kind == pc::FrameKind::Text && frame.cursorRow < rows && frame.cursorColumn < columns &&
      frame.cursorRow < frame.rows && frame.cursorColumn < frame.columns) {
    char move[48];
    snprintf(move, sizeof move, "\x1b[%d;%dH\x1b[?25h", frame.cursorRow + 1,
             frame.cursorColumn + 1);
    update_ += move;
  } else {
    update_ += "\x1b[?25l";
  }
  update_ += kEndUpdate;
  // The reference is to the encoder's own buffer, which the next encode overwrites.
  return update_;
}

}  // namespace hosted
