// starfield.cpp: the star table, its generator, and the two passes of a frame
// that erase the last frame's stars and draw the next ones.
#include "starfield.h"

#include "platform.h"

int16_t starX[kStarCount];   // horizontal offsets, fixed after initStars
int16_t starY[kStarCount];   // vertical offsets, fixed after initStars
int16_t starZ[kStarCount];   // depths
int16_t drawnX[kStarCount];  // columns lit by the last stepPass
int16_t drawnY[kStarCount];  // rows lit by the last stepPass
int16_t lastDrawn = -1;      // last valid drawn entry, -1: none
uint32_t seed;               // generator state, 0 at start

namespace {

constexpr uint32_t kSeedMultiplier = 0x08088405;  // 134775813
constexpr uint16_t kOffsetRange = 500;            // offsets -250 to 249
constexpr int16_t kOffsetBias = 250;
constexpr uint16_t kDepthRange = 8000;  // starting depths 8000 to 15999
constexpr int16_t kFarDepth = 8000;     // nearer than this is in view; a passed star restarts here
constexpr int16_t kDepthStep = 50;      // per frame, so a star's cycle is 160 frames
constexpr int16_t kDepthPerDivisor = 32;  // d = depth / 32 + 1
constexpr int16_t kProjectionScale = 64;  // screen offset = offset * 64 / d
constexpr int16_t kDepthPerColour = 128;  // 63 bands of depth ...
constexpr uint8_t kNearestColour = 192;   // ... onto colours 192 (near) to 254 (far)
constexpr int16_t kCentreX = 160;
constexpr int16_t kCentreY = 100;
// Stars keep one pixel clear of the right and bottom edges: column 319 and
// row 199 are never drawn or erased.
constexpr int16_t kLastColumn = kScreenWidth - 2;
constexpr int16_t kLastRow = kScreenHeight - 2;

bool inDrawnArea(int16_t x, int16_t y) {
  return x >= 0 && x <= kLastColumn && y >= 0 && y <= kLastRow;
}

uint16_t pixelOffset(int16_t x, int16_t y) {
  return static_cast<uint16_t>(static_cast<uint16_t>(y) * kScreenWidth + static_cast<uint16_t>(x));
}

}  // namespace

uint16_t random(uint16_t n) {
  seed = seed * kSeedMultiplier + 1;
  // The integer part of seed * n / 2^32, from two 16 x 16-bit products so
  // that nothing wider than 32 bits is needed: the high half of the seed
  // times n, plus the carry out of the low half times n.
  uint32_t low = (seed & 0xFFFF) * n;
  uint32_t high = (seed >> 16) * n;
  return static_cast<uint16_t>((high + (low >> 16)) >> 16);
}

void initStars() {
  lastDrawn = -1;
  for (int16_t i = 0; i < kStarCount; ++i) {
    // One star's three values before the next star's: the order fixes the field.
    starX[i] = static_cast<int16_t>(random(kOffsetRange) - kOffsetBias);
    starY[i] = static_cast<int16_t>(random(kOffsetRange) - kOffsetBias);
    starZ[i] = static_cast<int16_t>(random(kDepthRange) + kFarDepth);
  }
}

void erasePass() {
  for (int16_t k = 0; k <= lastDrawn; ++k) {
    if (inDrawnArea(drawnX[k], drawnY[k])) videoWrite(pixelOffset(drawnX[k], drawnY[k]), 0);
  }
}

void stepPass() {
  lastDrawn = -1;
  for (int16_t i = 0; i < kStarCount; ++i) {
    starZ[i] = static_cast<int16_t>(starZ[i] - kDepthStep);
    if (starZ[i] < 1) {
      // Passed the viewer: back to the far limit on the same line of sight,
      // not drawn this time.
      starZ[i] = kFarDepth;
      continue;
    }
    int16_t d = static_cast<int16_t>(starZ[i] / kDepthPerDivisor + 1);
    // The products stay within 16000 in magnitude; division truncates
    // toward zero, as the 16-bit signed divide does.
    int16_t sx = static_cast<int16_t>(starX[i] * kProjectionScale / d + kCentreX);
    int16_t sy = static_cast<int16_t>(starY[i] * kProjectionScale / d + kCentreY);
    if (starZ[i] >= kFarDepth) continue;  // still beyond the far limit
    uint8_t colour = static_cast<uint8_t>(starZ[i] / kDepthPerColour + kNearestColour);
    if (!inDrawnArea(sx, sy)) continue;
    uint16_t offset = pixelOffset(sx, sy);
    // Only colour 0 takes a star: the picture, and stars of lower index
    // drawn earlier in this pass, stay in front.
    if (videoRead(offset) != 0) continue;
    videoWrite(offset, colour);
    ++lastDrawn;
    drawnX[lastDrawn] = sx;
    drawnY[lastDrawn] = sy;
  }
}
