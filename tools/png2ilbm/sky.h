// sky.h: the sky of a photo, found on the screen's pixels. Shared by
// png2ilbm and the web page's converter.
#pragma once

#include <vector>

#include "convert.h"

namespace png2ilbm {

// Sets alpha 0 on the pixels of `pixels` (w x h, already fitted to the
// screen) that are sky, and on those the seeds say are sky; the seeds (in
// these pixels' coordinates) that say "not sky" keep their regions. Pixels
// that are transparent already stay so and count as neither. Returns false
// when nothing looked like sky and no seed made any, so colour 0 stays empty.
bool findSky(std::vector<Rgba> &pixels, int w, int h, const std::vector<SkySeed> &seeds);

}  // namespace png2ilbm
