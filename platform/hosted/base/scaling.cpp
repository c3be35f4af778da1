// scaling.cpp: the window's picture layout and its sampling (scaling.h).
#include "hosted/base/scaling.h"

#include <math.h>

namespace hosted {

namespace {

// The largest 4:3 rectangle a width x height output holds, centred.
Area fourToThree(int width, int height) {
  Area area;
  if (width * 3 > height * 4) {
    area.h = height;
    area.w = height * 4 / 3;
  } else {
    area.w = width;
    area.h = width * 3 / 4;
  }
  area.x = (width - area.w) / 2;
  area.y = (height - area.h) / 2;
  return area;
}

int atLeastOne(int v) {
  return v > 0 ? v : 1;
}

}  // namespace

Layout layoutPicture(ScaleKind kind, int width, int height, int sourceWidth, int sourceHeight) {
  Layout layout;
  if (kind != ScaleKind::Integer) {
    layout.area = fourToThree(width, height);
    if (kind == ScaleKind::Sharp) {
      layout.prescaleX = atLeastOne(layout.area.w / atLeastOne(sourceWidth));
      layout.prescaleY = atLeastOne(layout.area.h / atLeastOne(sourceHeight));
    }
    return layout;
  }
  // Every pair of factors that fits; the one whose shape is nearest 4:3
  // (as a ratio, so that too wide and too tall weigh alike), the larger of
  // equals. A monitor shows 320 x 200 and 640 x 400 alike at 4:3.
  const int mostX = atLeastOne(width / atLeastOne(sourceWidth));
  const int mostY = atLeastOne(height / atLeastOne(sourceHeight));
  double best = 1e9;
  int bestX = 1, bestY = 1;
  for (int nx = 1; nx <= mostX; ++nx) {
    for (int ny = 1; ny <= mostY; ++ny) {
      const double shape = static_cast<double>(sourceWidth) * nx / (sourceHeight * ny);
      const double off = fabs(log(shape * 3 / 4));
      if (off < best - 1e-9 || (off < best + 1e-9 && nx * ny > bestX * bestY)) {
        best = off;
        bestX = nx;
        bestY = ny;
      }
    }
  }
  layout.area.w = sourceWidth * bestX;
  layout.area.h = sourceHeight * bestY;
  layout.area.x = (width - layout.area.w) / 2;
  layout.area.y = (height - layout.area.h) / 2;
  return layout;
}

std::vector<Tap> axisTaps(int source, int size, int prescale) {
  std::vector<Tap> taps(static_cast<size_t>(size > 0 ? size : 0));
  if (source <= 0) return taps;
  for (int i = 0; i < size; ++i) {
    Tap &tap = taps[static_cast<size_t>(i)];
    if (prescale <= 0) {
      // The source pixel under the centre of output pixel i. (Where a centre
      // falls exactly on a border, GPUs differ in which pixel they take.)
      tap.first = tap.second =
          static_cast<int>((2 * int64_t{i} + 1) * source / (2 * int64_t{size}));
      continue;
    }
    // Linear filtering of the prescaled picture (source * prescale pixels):
    // the sample point of output pixel i is (i + 0.5) * stretched / size - 0.5
    // prescaled pixels, here in units of 1 / (2 * size).
    const int64_t stretched = int64_t{source} * prescale;
    const int64_t point = (2 * int64_t{i} + 1) * stretched - size;
    const int64_t unit = 2 * int64_t{size};
    int64_t left = 0, weight = 0;
    if (point > 0) {
      left = point / unit;
      weight = (point % unit) * kTapOne / unit;
    }
    const int64_t right = left + 1 < stretched ? left + 1 : stretched - 1;
    if (left >= stretched) left = stretched - 1;
    tap.first = static_cast<int>(left / prescale);
    tap.second = static_cast<int>(right / prescale);
    tap.weight = tap.first == tap.second ? 0 : static_cast<int>(weight);
  }
  return taps;
}

void layoutTaps(ScaleKind kind, const Layout &layout, int sourceWidth, int sourceHeight,
                std::vector<Tap> &columns, std::vector<Tap> &rows) {
  const bool sharp = kind == ScaleKind::Sharp;
  columns = axisTaps(sourceWidth, layout.area.w, sharp ? layout.prescaleX : 0);
  rows = axisTaps(sourceHeight, layout.area.h, sharp ? layout.prescaleY : 0);
}

}  // namespace hosted
