// sky.h: the sky of a photo, found on the screen's pixels. Shared by
// png2ilbm and the web page's converter.
#pragma once

#include <stdint.h>

#include <vector>

#include "convert.h"

namespace png2ilbm {

// Sets alpha 0 on the pixels of `pixels` (w x h, already fitted to the
// screen) that are sky, and on those the seeds say are sky; the seeds (in
// these pixels' coordinates) that say "not sky" keep their regions. Pixels
// that are transparent already stay so and count as neither. Returns false
// when nothing looked like sky and no seed made any, so colour 0 stays empty.
bool findSky(std::vector<Rgba> &pixels, int w, int h, const std::vector<SkySeed> &seeds);

// The finder's rules, for its tests too. Distances and colours are in
// CIELAB units unless said otherwise; each was chosen on the photo set
// (docs/pictures.md).
namespace sky {
constexpr float kStep = 2.6f;           // neighbours nearer than this join
constexpr float kEdge = 5.0f;           // a pixel on an edge this strong joins nothing
constexpr float kFrameFlat = 3.0f;      // a frame's line differs from its colour by less
constexpr float kDark = 22.0f;          // regions darker than this are not day sky
constexpr float kNightFlat = 0.6f;      // a night sky is flatter than this
constexpr float kTexture = 3.1f;        // mean edge strength of a sky at most
constexpr float kBlue = -1.0f;          // b* of a blue sky at most
constexpr float kGreyDark = 35.0f;      // a grey sky is at least this bright
constexpr float kGreyRed = 12.0f;       // and no redder or greener than this in a*
constexpr int kBesideShare = 30;        // pieces and clouds only beside a sky of 1/30 of it
constexpr float kPaleBlue = -10.0f;     // b* of a clearly blue sky at most
constexpr int kPaleShare = 20;          // a pale sky is at least 1/20 of the picture
constexpr int kGreyShare = 14;          // a grey sky is at least 1/14 of the picture
constexpr int kGreySpan = 60;           // and covers this share of the top line, in 1/100
constexpr float kGroundDarker = 2.0f;   // L* a ground is darker than the sky above it
constexpr float kBrighterBelow = 0.4f;  // the weight of a step to a brighter band
constexpr float kColourCut = 8.0f;      // a horizon's step between the rows' mean colours
constexpr int kThinStrip = 12;          // a sky is on average 1/12 of the width wide at least
constexpr float kHorizonEdges = 0.4f;   // share of a row's pixels on an edge at a horizon
constexpr float kPiece = 8.0f;          // a cut-off piece of sky is this near its colour
constexpr float kCloudWhite = 70.0f;    // L* of a white cloud at least
constexpr float kCloudChroma = 20.0f;   // and its chroma under this
constexpr int kPiecePasses = 4;         // rounds of looking for pieces, each lower
constexpr float kCloudDarker = 10.0f;   // a surrounded cloud is at most this darker in L*
constexpr float kGlowBrighter = 10.0f;  // a glow under the sky is this much brighter in L*
constexpr float kGlowWarm = 10.0f;      // and yellow or orange: b* at least this
constexpr int kGlowBelow = 10;          // and ends within 1/10 of the height below it
constexpr float kDriftSpan = 20.0f;     // b* from a blue top to a warm bottom, drifting
constexpr int kDriftLines = 8;          // lines averaged at each end
constexpr float kFaintStep = 1.8f;      // a faint horizon under a flat sky steps this much
constexpr float kFaintRatio = 6.0f;     // and this many times the sky's own steps
constexpr int kFaintLines = 8;          // over the lines at least this far above it
constexpr int kTopLines = 3;            // a region starts at the top in its first lines
constexpr int kSmallestShare = 200;     // regions under 1/200 of the picture are no sky
constexpr int kPieceShare = 1000;       // cut-off pieces of sky at least 1/1000

}  // namespace sky

// What the finder knows of a region that starts at the top when it judges it.
struct SkyRegion {
  int count = 0;               // its pixels
  int rows = 0;                // lines from its top to its bottom
  int spanTop = 0;             // the share of the top line it covers, in 1/100
  float l = 0, a = 0, b = 0;   // its mean colour
  float texture = 0;           // its mean squared edge strength
  bool reachesBottom = false;  // it runs into the bottom eighth
  bool cut = false;            // it was cut at a horizon
};

// Whether such a region of a picture `width` wide, of `pixels` pixels, is sky.
bool looksLikeSky(const SkyRegion &r, int width, int pixels);

// What the finder knows of a region beside the sky found when it asks
// whether it is a cloud or glow in it.
struct SkyNeighbour {
  float l = 0, a = 0, b = 0;  // its mean colour
  float texture = 0;          // its mean squared edge strength
  int border = 0;             // the sides of its pixels that face another region
  int bySky = 0;              // those that face the sky, across an edge's width
  int linesBelowSky = 0;      // how far its bottom is below the sky's
};

// Whether it is sky too, beside a sky of mean lightness skyL in a picture
// `height` lines high.
bool looksLikeCloud(const SkyNeighbour &r, float skyL, int height);

}  // namespace png2ilbm
