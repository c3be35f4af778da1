// sky.cpp: the sky of a photo. The picture is cut into regions of smoothly
// changing colour, and each region that starts at the top is judged whole:
// how bright, how flat, how blue, how far down it runs. See
// docs/pictures.md for why these rules and not others.
//
// Everything is arithmetic on floats with + - * / only (no library maths),
// in a fixed order, so png2ilbm and the page's converter give the same bytes.
#include "sky.h"

#include <stdint.h>

#include <algorithm>
#include <vector>

namespace png2ilbm {

namespace {

// Colours are compared in CIELAB, where a distance of 1 is about the least
// difference a person sees, in the shadows as in the light.
struct Lab {
  float l, a, b;
};

float square(float v) {
  return v * v;
}

float distance2(const Lab &p, const Lab &q) {
  return square(p.l - q.l) + square(p.a - q.a) + square(p.b - q.b);
}

// Cube root by Newton's method, for t in [0, 1].
float cubeRoot(float t) {
  if (t <= 0) return 0;
  float r = t < 0.125f ? 0.3f : 0.8f;
  for (int i = 0; i < 8; ++i) r = r - (r * r * r - t) / (3 * r * r);
  return r;
}

// sRGB level to linear light, by a cubic that follows the standard curve
// closely, so that no power function is needed.
float linear(int level) {
  const float v = float(level) / 255.0f;
  return v * (v * (v * 0.305306011f + 0.682171111f) + 0.012522878f);
}

struct LabTable {
  float lin[256];
  LabTable() {
    for (int i = 0; i < 256; ++i) lin[i] = linear(i);
  }
};

Lab toLab(const Rgba &p) {
  static const LabTable table;
  const float r = table.lin[p.r], g = table.lin[p.g], b = table.lin[p.b];
  // Linear sRGB to XYZ (D65), each divided by the white point.
  const float x = (0.4124f * r + 0.3576f * g + 0.1805f * b) / 0.9505f;
  const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  const float z = (0.0193f * r + 0.1192f * g + 0.9505f * b) / 1.0890f;
  auto f = [](float t) { return t > 0.008856f ? cubeRoot(t) : 7.787f * t + 16.0f / 116.0f; };
  const float fx = f(x), fy = f(y), fz = f(z);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

using namespace sky;

struct Region {
  int count = 0;
  double l = 0, a = 0, b = 0, edge = 0;
  int top = 1 << 30, bottom = -1;
  Lab mean() const { return {float(l / count), float(a / count), float(b / count)}; }
};

struct Finder {
  int w, h, n;
  std::vector<Rgba> &pixels;
  std::vector<Lab> lab, smooth;
  std::vector<float> edge;
  std::vector<uint8_t> usable;  // opaque and not in a frame
  std::vector<int> label;       // region of each pixel, -1 for none
  std::vector<Region> regions;
  std::vector<std::vector<int>> members;  // the pixels of each region
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;     // the picture inside any frame

  Finder(std::vector<Rgba> &p, int width, int height)
      : w(width), h(height), n(width * height), pixels(p) {}

  bool opaque(int at) const { return pixels[size_t(at)].a >= kOpaque; }

  void computeColours() {
    lab.assign(static_cast<size_t>(n), Lab{0, 0, 0});
    for (int i = 0; i < n; ++i) lab[size_t(i)] = toLab(pixels[size_t(i)]);
    // A 3 x 3 average over the opaque pixels takes out the grain.
    smooth.assign(size_t(n), Lab{0, 0, 0});
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        float l = 0, a = 0, b = 0;
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || nx >= w || ny < 0 || ny >= h || !opaque(ny * w + nx)) continue;
            const Lab &q = lab[size_t(ny * w + nx)];
            l += q.l, a += q.a, b += q.b, ++count;
          }
        }
        if (count)
          smooth[size_t(y * w + x)] = {l / float(count), a / float(count), b / float(count)};
      }
    }
    // Edge strength: the larger of the across and the down difference of the
    // smoothed colours either side.
    edge.assign(size_t(n), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int at = y * w + x;
        const int l = x > 0 ? at - 1 : at, r = x + 1 < w ? at + 1 : at;
        const int u = y > 0 ? at - w : at, d = y + 1 < h ? at + w : at;
        edge[size_t(at)] = std::max(distance2(smooth[size_t(l)], smooth[size_t(r)]),
                                    distance2(smooth[size_t(u)], smooth[size_t(d)]));
      }
    }
  }

  // A flat border of one colour on the top, left and right (a frame or a
  // letterbox around the photo) is left out before anything is judged.
  void findFrame() {
    x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (w < 8 || h < 8 || !opaque(0)) return;
    const Rgba corner = pixels[0];
    const Lab c = toLab(corner);
    auto flatLine = [&](int x, int y, int dx, int dy, int length) {
      for (int k = 0; k < length; ++k) {
        const int at = (y + k * dy) * w + x + k * dx;
        if (!opaque(at) || distance2(toLab(pixels[size_t(at)]), c) > square(kFrameFlat))
          return false;
      }
      return true;
    };
    int top = 0, bottom = 0, left = 0, right = 0;
    while (top < h / 4 && flatLine(0, top, 1, 0, w)) ++top;
    while (left < w / 4 && flatLine(left, 0, 0, 1, h)) ++left;
    while (right < w / 4 && flatLine(w - 1 - right, 0, 0, 1, h)) ++right;
    while (bottom < h / 4 && flatLine(0, h - 1 - bottom, 1, 0, w)) ++bottom;
    if (top == 0 || left == 0 || right == 0 || top == h / 4 || left == w / 4 || right == w / 4)
      return;
    // One line more on each side: where the frame meets the photo the
    // averaging to screen pixels blends the two.
    x0 = left + 1, x1 = w - right - 1, y0 = top + 1, y1 = h - (bottom == h / 4 ? 0 : bottom + 1);
  }

  int find(std::vector<int> &parent, int i) {
    while (parent[size_t(i)] != i) {
      parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
      i = parent[size_t(i)];
    }
    return i;
  }

  bool joins(int a, int b) const {
    return usable[size_t(a)] && usable[size_t(b)] && edge[size_t(a)] <= square(kEdge) &&
           edge[size_t(b)] <= square(kEdge) &&
           distance2(smooth[size_t(a)], smooth[size_t(b)]) <= square(kStep);
  }

  // Regions: the connected pieces of the graph whose edges join neighbours of
  // near colour, neither on an edge.
  void findRegions() {
    usable.assign(size_t(n), 0);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) usable[size_t(y * w + x)] = opaque(y * w + x);
    }
    std::vector<int> parent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) parent[size_t(i)] = i;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int at = y * w + x;
        if (x + 1 < w && joins(at, at + 1)) {
          const int p = find(parent, at), q = find(parent, at + 1);
          parent[size_t(std::max(p, q))] = std::min(p, q);
        }
        if (y + 1 < h && joins(at, at + w)) {
          const int p = find(parent, at), q = find(parent, at + w);
          parent[size_t(std::max(p, q))] = std::min(p, q);
        }
      }
    }
    label.assign(size_t(n), -1);
    std::vector<int> index(size_t(n), -1);
    regions.clear();
    for (int i = 0; i < n; ++i) {
      if (!usable[size_t(i)]) continue;
      const int root = find(parent, i);
      if (index[size_t(root)] < 0) {
        index[size_t(root)] = int(regions.size());
        regions.emplace_back();
      }
      label[size_t(i)] = index[size_t(root)];
    }
    members.assign(regions.size(), {});
    for (int i = 0; i < n; ++i) {
      if (label[size_t(i)] >= 0) members[size_t(label[size_t(i)])].push_back(i);
    }
    for (size_t k = 0; k < regions.size(); ++k) {
      Region &r = regions[k];
      for (const int i : members[k]) add(r, i);
    }
  }

  void add(Region &r, int i) const {
    const Lab &p = smooth[size_t(i)];
    ++r.count, r.l += p.l, r.a += p.a, r.b += p.b, r.edge += edge[size_t(i)];
    r.top = std::min(r.top, i / w), r.bottom = std::max(r.bottom, i / w);
  }

  // Cuts a region that runs on below a horizon there (the region is in
  // `in`, `r` measures it); says whether it did.
  bool cutAtHorizon(std::vector<uint8_t> &in, Region &r, const std::vector<int> &list) const {
    int cut = r.bottom >= y0 + (y1 - y0) / 2 ? horizon(in, r) : -1;
    int faint = -1;
    const int step = colourStep(in, r, &faint);
    if (cut < 0) cut = step;
    // A faint line above the edges that stop the region (fog over water
    // above a pier) is the horizon.
    if (faint >= 0 && faint < cut) cut = faint;
    if (cut < 0 && r.bottom >= y1 - 1 - (y1 - y0) / 8) cut = drift(in, r);
    if (cut < 0) return false;
    r = Region{};
    for (const int i : list) {
      if (i >= cut * w) {
        in[size_t(i)] = 0;
      } else if (in[size_t(i)]) {
        add(r, i);
      }
    }
    return true;
  }

  Region measure(const std::vector<uint8_t> &in) const {
    Region r;
    for (int i = 0; i < n; ++i) {
      if (!in[size_t(i)]) continue;
      const Lab &p = smooth[size_t(i)];
      ++r.count, r.l += p.l, r.a += p.a, r.b += p.b, r.edge += edge[size_t(i)];
      r.top = std::min(r.top, i / w), r.bottom = std::max(r.bottom, i / w);
    }
    return r;
  }

  // The row where a region running down the picture meets the ground: the
  // row below its top third with the most pixels on a strong edge, when
  // enough of them are. -1 when there is none.
  // Whether the whole rows a little below row y are brighter than those a
  // little above it: more often the lit edge of a cloud than the ground.
  bool brighterBelow(int y) const {
    double above = 0, below = 0;
    int countAbove = 0, countBelow = 0;
    for (int k = 2; k < 6; ++k) {
      for (int x = x0; x < x1; ++x) {
        if (y - k >= y0) above += smooth[size_t((y - k) * w + x)].l, ++countAbove;
        if (y + k < y1) below += smooth[size_t((y + k) * w + x)].l, ++countBelow;
      }
    }
    return countAbove && countBelow && below / countBelow > above / countAbove;
  }

  int horizon(const std::vector<uint8_t> &in, const Region &r) const {
    int best = -1;
    float bestShare = kHorizonEdges;
    for (int y = std::max(r.top + 8, y0 + (y1 - y0) / 5); y <= r.bottom && y + 1 < y1; ++y) {
      int onEdge = 0, beside = 0;
      for (int x = x0; x < x1; ++x) {
        const int at = y * w + x;
        const bool near = in[size_t(at)] || in[size_t(at - w)];
        if (!near) continue;
        ++beside;
        onEdge += edge[size_t(at)] > square(kEdge);
      }
      if (beside < (x1 - x0) / 4) continue;
      const float share = float(onEdge) / float(x1 - x0);
      if (share > bestShare && !brighterBelow(y)) bestShare = share, best = y;
    }
    return best;
  }

  SkyRegion judged(const Region &r, bool cut, int spanTop) const {
    const Lab m = r.mean();
    SkyRegion j;
    j.count = r.count, j.rows = r.bottom - r.top + 1, j.spanTop = spanTop;
    j.l = m.l, j.a = m.a, j.b = m.b, j.texture = float(r.edge / r.count);
    j.reachesBottom = r.bottom >= y1 - 1 - (y1 - y0) / 8, j.cut = cut;
    return j;
  }

  // A horizon without an edge (sea under a pale sky): the row where the mean
  // colour of the region's rows changes most, four rows above against four
  // below, when it changes enough. -1 if none.
  int colourStep(const std::vector<uint8_t> &in, const Region &r, int *faintOut = nullptr) const {
    std::vector<Lab> rowSum(size_t(h), Lab{0, 0, 0});
    std::vector<int> rowCount(size_t(h), 0);
    for (int i = 0; i < n; ++i) {
      if (!in[size_t(i)]) continue;
      Lab &sum = rowSum[size_t(i / w)];
      sum.l += smooth[size_t(i)].l, sum.a += smooth[size_t(i)].a, sum.b += smooth[size_t(i)].b;
      ++rowCount[size_t(i / w)];
    }
    auto band = [&](int from, int to, Lab &m) {
      Lab sum{0, 0, 0};
      int count = 0;
      for (int y = from; y < to; ++y) {
        sum.l += rowSum[size_t(y)].l, sum.a += rowSum[size_t(y)].a, sum.b += rowSum[size_t(y)].b;
        count += rowCount[size_t(y)];
      }
      if (count < (to - from) * (x1 - x0) / 8) return false;
      m = {sum.l / float(count), sum.a / float(count), sum.b / float(count)};
      return true;
    };
    int best = -1, faint = -1;
    float bestStep = kColourCut * kColourCut;
    // The steps seen so far, and how many: how flat the region is above.
    std::vector<float> steps(size_t(h), -1);
    double flatSum = 0;
    int flatCount = 0;
    for (int y = std::max(r.top + 8, y0 + (y1 - y0) / 5); y + 4 <= r.bottom; ++y) {
      Lab above, below;
      if (!band(y - 4, y, above) || !band(y, y + 4, below)) continue;
      const float raw = distance2(above, below);
      steps[size_t(y)] = raw;
      if (y - kFaintLines >= 0 && steps[size_t(y - kFaintLines)] >= 0) {
        flatSum += steps[size_t(y - kFaintLines)], ++flatCount;
      }
      // The ground is most often darker than the sky at the horizon; a
      // brighter band below is more often cloud, and must differ more.
      const bool darker = below.l <= above.l - kGroundDarker;
      const float step = raw * (darker ? 1.0f : kBrighterBelow);
      if (step > bestStep) bestStep = step, best = y;
      // A faint line under a sky that is flat above it (fog over water).
      if (faint < 0 && below.l < above.l && flatCount >= kFaintLines &&
          raw >= kFaintStep * kFaintStep &&
          raw >= kFaintRatio * kFaintRatio * float(flatSum / flatCount))
        faint = y;
    }
    if (faintOut) *faintOut = faint;
    return best >= 0 ? best : faint;
  }

  // A slow drift from a blue sky into a warm ground with no line between
  // (fog, haze over a field): the first line whose mean b* has gone a third
  // of the way from the region's top lines to its bottom lines, when those
  // differ enough. -1 if none.
  int drift(const std::vector<uint8_t> &in, const Region &r) const {
    std::vector<double> rowB(size_t(h), 0);
    std::vector<int> rowCount(size_t(h), 0);
    for (int i = 0; i < n; ++i) {
      if (in[size_t(i)]) rowB[size_t(i / w)] += smooth[size_t(i)].b, ++rowCount[size_t(i / w)];
    }
    std::vector<int> rows;
    for (int y = r.top; y <= r.bottom; ++y) {
      if (rowCount[size_t(y)] >= (x1 - x0) / 8) rows.push_back(y);
    }
    if (rows.size() < size_t(4 * kDriftLines)) return -1;
    double top = 0, bottom = 0;
    for (int k = 0; k < kDriftLines; ++k) {
      top += rowB[size_t(rows[size_t(k)])] / rowCount[size_t(rows[size_t(k)])];
      const int y = rows[rows.size() - 1 - size_t(k)];
      bottom += rowB[size_t(y)] / rowCount[size_t(y)];
    }
    top /= kDriftLines, bottom /= kDriftLines;
    if (top > kBlue || bottom - top < kDriftSpan) return -1;
    for (const int y : rows) {
      if (rowB[size_t(y)] / rowCount[size_t(y)] >= top + (bottom - top) / 3) return y;
    }
    return -1;
  }

  bool run(const std::vector<SkySeed> &seeds) {
    computeColours();
    findFrame();
    findRegions();
    std::vector<uint8_t> sky(size_t(n), 0), in(size_t(n), 0);

    // The regions that start at the top, each judged whole.
    std::vector<uint8_t> tried(regions.size(), 0);
    // The top line's pixels are often on an edge (a frame's, a blend of
    // it): a region starts at the top when it has a pixel in the first few.
    for (int at = y0 * w; at < std::min(y1, y0 + kTopLines) * w; ++at) {
      const int x = at % w;
      if (x < x0 || x >= x1) continue;
      const int start = label[size_t(at)];
      if (start < 0 || tried[size_t(start)]) continue;
      tried[size_t(start)] = 1;
      const std::vector<int> &list = members[size_t(start)];
      for (const int i : list) in[size_t(i)] = 1;
      Region r = regions[size_t(start)];
      int spanTop = 0;
      for (int y = y0; y < std::min(y1, y0 + 4); ++y) {
        int span = 0;
        for (int k = x0; k < x1; ++k) span += label[size_t(y * w + k)] == start;
        spanTop = std::max(spanTop, span * 100 / std::max(1, x1 - x0));
      }
      const bool cut = cutAtHorizon(in, r, list);
      if (r.count > 0 && looksLikeSky(judged(r, cut, spanTop), w, n)) {
        for (const int i : list) sky[size_t(i)] |= in[size_t(i)];
      }
      for (const int i : list) in[size_t(i)] = 0;
    }

    // Pieces and holes only beside a sky that is a sky, not a patch.
    if (measure(sky).count >= n / kBesideShare) {
      // A piece found lowers the sky's lowest line, which may reach more.
      for (int pass = 0; pass < kPiecePasses && takePieces(sky); ++pass) {
      }
      takeClouds(sky);
      takeHoles(sky);
    }

    for (const SkySeed &s : seeds) {
      if (s.x < 0 || s.y < 0 || s.x >= w || s.y >= h) continue;
      for (int k : seedRegion(s.x, s.y)) sky[size_t(k)] = s.sky ? 1 : 0;
    }
    takeEdges(sky);

    bool any = false;
    for (int i = 0; i < n; ++i) {
      if (sky[size_t(i)] && opaque(i)) pixels[size_t(i)].a = 0, any = true;
    }
    return any;
  }

  // Sky cut off from the top (between cables, through leaves, under a
  // cloud): regions of the sky's colour at the rows where the sky is, large
  // and flat enough, cut at a horizon as the sky is.
  bool takePieces(std::vector<uint8_t> &sky) {
    std::vector<double> rowL(size_t(h), 0), rowA(size_t(h), 0), rowB(size_t(h), 0);
    std::vector<int> rowCount(size_t(h), 0);
    int lowest = -1;
    for (int i = 0; i < n; ++i) {
      if (!sky[size_t(i)]) continue;
      const int y = i / w;
      rowL[size_t(y)] += smooth[size_t(i)].l, rowA[size_t(y)] += smooth[size_t(i)].a;
      rowB[size_t(y)] += smooth[size_t(i)].b, ++rowCount[size_t(y)];
      lowest = std::max(lowest, y);
    }
    if (lowest < 0) return false;
    std::vector<uint8_t> in(size_t(n), 0), taken(size_t(n), 0);
    for (size_t k = 0; k < regions.size(); ++k) {
      Region r = regions[k];
      const std::vector<int> &list = members[k];
      if (r.count < std::max(1, n / kPieceShare) || r.top > lowest || sky[size_t(list[0])])
        continue;
      for (const int i : list) in[size_t(i)] = 1;
      cutAtHorizon(in, r, list);
      // The piece's pixels on the sky's rows against the sky on the same
      // rows, each row weighed by the piece's pixels on it.
      std::vector<int> pieceRows(size_t(h), 0);
      Region part;
      for (const int i : list) {
        if (in[size_t(i)] && rowCount[size_t(i / w)]) ++pieceRows[size_t(i / w)], add(part, i);
      }
      double l = 0, a = 0, b = 0;
      int count = 0;
      for (int y = r.top; y <= std::min(r.bottom, lowest); ++y) {
        const int c = pieceRows[size_t(y)], s = rowCount[size_t(y)];
        if (!c) continue;
        l += c * rowL[size_t(y)] / s, a += c * rowA[size_t(y)] / s, b += c * rowB[size_t(y)] / s;
        count += c;
      }
      const bool take =
          r.count >= std::max(1, n / kPieceShare) && count > 0 && part.count * 4 >= r.count &&
          r.edge / r.count <= double(kTexture * kTexture) &&
          distance2(part.mean(), Lab{float(l / count), float(a / count), float(b / count)}) <=
              square(kPiece);
      for (const int i : list) {
        if (take && in[size_t(i)]) taken[size_t(i)] = 1;
        in[size_t(i)] = 0;
      }
    }
    bool more = false;
    for (int i = 0; i < n; ++i) {
      more = more || (taken[size_t(i)] && !sky[size_t(i)]);
      sky[size_t(i)] |= taken[size_t(i)];
    }
    return more;
  }

  // Clouds and glow that touch the sky along most of their border, above
  // its lowest line: as bright as the sky or nearly grey.
  void takeClouds(std::vector<uint8_t> &sky) {
    const Region whole = measure(sky);
    if (whole.count == 0) return;
    const Lab around = whole.mean();
    std::vector<uint8_t> taken(size_t(n), 0);
    for (size_t k = 0; k < regions.size(); ++k) {
      const Region &r = regions[k];
      const std::vector<int> &list = members[k];
      if (r.count < std::max(1, n / kPieceShare) || r.top > whole.bottom || sky[size_t(list[0])])
        continue;
      int border = 0, bySky = 0;
      for (const int at : list) {
        const int x = at % w, y = at / w;
        const int around4[4] = {y > 0 ? at - w : -1, x > 0 ? at - 1 : -1, x + 1 < w ? at + 1 : -1,
                                y + 1 < h ? at + w : -1};
        for (const int q : around4) {
          if (q >= 0 && label[size_t(q)] == int(k)) continue;
          ++border;
          // Across the line of edge pixels between regions, up to eight out.
          if (q < 0) continue;
          const int dx = q % w - x, dy = q / w - y;
          for (int step = 1; step <= 8; ++step) {
            const int sx = x + step * dx, sy = y + step * dy;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) break;
            const int p = sy * w + sx;
            if (sky[size_t(p)]) {
              ++bySky;
              break;
            }
            if (edge[size_t(p)] <= square(kEdge) || !usable[size_t(p)]) break;
          }
        }
      }
      const Lab m = r.mean();
      SkyNeighbour c;
      c.l = m.l, c.a = m.a, c.b = m.b, c.texture = float(r.edge / r.count);
      c.border = border, c.bySky = bySky, c.linesBelowSky = r.bottom - whole.bottom;
      if (!looksLikeCloud(c, around.l, y1 - y0)) continue;
      for (const int i : list) taken[size_t(i)] = 1;
    }
    for (int i = 0; i < n; ++i) sky[size_t(i)] |= taken[size_t(i)];
  }

  // Clouds, the sun and the glow around it: what is not sky but wholly
  // enclosed by it (or by it and the top edge), when as bright as the sky
  // around it or nearly grey.
  void takeHoles(std::vector<uint8_t> &sky) {
    std::vector<int> hole(size_t(n), -1), queue;
    const Region whole = measure(sky);
    if (whole.count == 0) return;
    const Lab around = whole.mean();
    for (int seed = 0; seed < n; ++seed) {
      if (sky[size_t(seed)] || hole[size_t(seed)] >= 0 || !usable[size_t(seed)]) continue;
      queue.assign(1, seed);
      hole[size_t(seed)] = seed;
      bool enclosed = true;
      double l = 0, a = 0, b = 0;
      for (size_t next = 0; next < queue.size(); ++next) {
        const int at = queue[next], x = at % w, y = at / w;
        const Lab &p = smooth[size_t(at)];
        l += p.l, a += p.a, b += p.b;
        if (x == x0 || x == x1 - 1 || y == y1 - 1) enclosed = false;
        const int around4[4] = {y > y0 ? at - w : -1, x > x0 ? at - 1 : -1,
                                x + 1 < x1 ? at + 1 : -1, y + 1 < y1 ? at + w : -1};
        for (const int k : around4) {
          if (k < 0 || sky[size_t(k)] || hole[size_t(k)] >= 0) continue;
          if (!usable[size_t(k)]) {
            enclosed = false;
            continue;
          }
          hole[size_t(k)] = seed;
          queue.push_back(k);
        }
      }
      if (!enclosed || queue.size() * 2 > size_t(whole.count)) continue;
      const float count = float(queue.size());
      const Lab m{float(l / count), float(a / count), float(b / count)};
      if (m.l >= around.l - 10 || square(m.a) + square(m.b) < 15 * 15) {
        for (const int k : queue) sky[size_t(k)] = 1;
      }
    }
  }

  // The pixels on the sky's own edge belong to no region: each goes with
  // whichever side beside it, sky or picture, its colour is nearer to, in
  // at most two lines' depth.
  void takeEdges(std::vector<uint8_t> &sky) {
    for (int pass = 0; pass < 4; ++pass) {
      std::vector<uint8_t> next = sky;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const int at = y * w + x;
          if (sky[size_t(at)] || !usable[size_t(at)] || edge[size_t(at)] <= square(kEdge)) continue;
          float nearSky = 1e30f, nearPicture = 1e30f;
          const int around4[4] = {y > y0 ? at - w : -1, x > x0 ? at - 1 : -1,
                                  x + 1 < x1 ? at + 1 : -1, y + 1 < y1 ? at + w : -1};
          for (const int k : around4) {
            if (k < 0 || !usable[size_t(k)]) continue;
            const float d = distance2(lab[size_t(at)], lab[size_t(k)]);
            if (sky[size_t(k)]) {
              nearSky = std::min(nearSky, d);
            } else if (edge[size_t(k)] <= square(kEdge)) {
              nearPicture = std::min(nearPicture, d);
            }
          }
          if (nearSky < nearPicture && nearSky <= square(2 * kEdge)) next[size_t(at)] = 1;
        }
      }
      sky.swap(next);
    }
  }

  // The region a seed names: the one under it, or, on an edge that belongs
  // to none, the one beside it nearest to it in colour.
  std::vector<int> seedRegion(int x, int y) const {
    const int at = y * w + x;
    int chosen = label[size_t(at)];
    if (chosen < 0) return {};
    if (regions[size_t(chosen)].count == 1) {
      float nearest = 1e30f;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const int k = label[size_t(ny * w + nx)];
          if (k < 0 || regions[size_t(k)].count == 1) continue;
          const float d = distance2(regions[size_t(k)].mean(), lab[size_t(at)]);
          if (d < nearest) nearest = d, chosen = k;
        }
      }
    }
    return members[size_t(chosen)];
  }
};

}  // namespace

bool looksLikeSky(const SkyRegion &r, int width, int pixels) {
  if (r.count < std::max(1, pixels / kSmallestShare)) return false;
  if (r.l < kDark) return r.texture < kNightFlat * kNightFlat && r.b < 0;
  if (r.texture > kTexture * kTexture) return false;
  // A tall thin strip from the top is a window frame or a pole, not sky.
  if (int64_t(r.count) * kThinStrip < int64_t(r.rows) * width) return false;
  // Clearly blue, or pale and large: a white wall or window frame is pale
  // blue too, but seldom a large part of the top.
  if (r.b <= kPaleBlue || (r.b <= kBlue && r.count >= pixels / kPaleShare)) return true;
  // Grey or warm: overcast, fog, dusk. Walls and ceilings are so too, so such
  // a region must end above the bottom, or at a horizon, span the top of the
  // picture and be large.
  if (r.reachesBottom && !r.cut) return false;
  if (r.l < kGreyDark || r.a * r.a > kGreyRed * kGreyRed) return false;
  return r.spanTop >= kGreySpan && r.count >= pixels / kGreyShare;
}

bool looksLikeCloud(const SkyNeighbour &r, float skyL, int height) {
  const float chroma2 = r.a * r.a + r.b * r.b;
  const bool flat = r.texture <= 4 * kTexture * kTexture;
  // White cloud beside the sky.
  if (r.bySky > 0 && r.l >= kCloudWhite && chroma2 < kCloudChroma * kCloudChroma && flat)
    return true;
  // Anything bright or grey that the sky faces on most of its border.
  if (r.bySky * 2 >= r.border &&
      (r.l >= skyL - kCloudDarker || chroma2 < kCloudChroma * kCloudChroma))
    return true;
  // The glow under a setting sun: brighter than the sky beside it, warm, and
  // ending not far below it.
  return r.bySky > 0 && r.l >= skyL + kGlowBrighter && r.b >= kGlowWarm &&
         r.linesBelowSky <= height / kGlowBelow && flat;
}

bool findSky(std::vector<Rgba> &pixels, int w, int h, const std::vector<SkySeed> &seeds) {
  if (w <= 0 || h <= 0 || pixels.size() != size_t(w) * size_t(h)) return false;
  Finder finder(pixels, w, h);
  return finder.run(seeds);
}

}  // namespace png2ilbm
