// starfield.h: the demo's animation, 301 stars flying toward the viewer and
// drawn in perspective on the colour-0 pixels of the mode 13h screen.
// Its data model is global on purpose: the run and the tests both look at it.
#pragma once

#include <stdint.h>

constexpr int16_t kStarCount = 301;  // stars 0 to 300

// Star table. Offsets from the line of sight, set once; depth, nearer by one
// step every frame and in view while 1 to 7999.
extern int16_t starX[kStarCount];  // -250 to 249, left to right
extern int16_t starY[kStarCount];  // -250 to 249, positive downward
extern int16_t starZ[kStarCount];  // 8000 to 15999 at start

// Drawn list: the pixels the last stepPass lit, for the next erasePass.
extern int16_t drawnX[kStarCount];  // screen column of entry k
extern int16_t drawnY[kStarCount];  // screen row of entry k
extern int16_t lastDrawn;           // index of the last valid entry, -1 when empty

// Generator state: 0 at program start and changed only by random, so every
// run shows the same field.
extern uint32_t seed;

// A number from 0 to n - 1 (n from 1 to 65535); advances the seed once.
uint16_t random(uint16_t n);

// Fills the star table from the generator and empties the drawn list.
// Called once, after the grey ramp is in the palette.
void initStars();

// Sets every pixel of the drawn list back to colour 0. Called first in each
// frame, right after the start of a vertical retrace.
void erasePass();

// Moves every star one step nearer, draws those in view on colour-0 pixels
// and rebuilds the drawn list. Called after erasePass in each frame.
void stepPass();
