// convert.cpp: fitting a picture to the mode 13h screen, its sky, and its
// palette. Plain C++ on integers: png2ilbm and the web page run it alike and
// get the same bytes.
#include "convert.h"

#include "sky.h"

#include <stdint.h>

#include <algorithm>
#include <unordered_map>

namespace png2ilbm {

namespace {

constexpr int kW = ilbm::kWidth, kH = ilbm::kHeight;
// The screen is shown 4:3, so in square units it is 320 x 240: each of its
// pixels is 1.2 times as tall as wide. PNG pixels are taken to be square.
constexpr int kScreenUnitsHigh = 240;

}  // namespace

Rgba seenOverBlack(const Rgba &p) {
  if (p.a < kOpaque) return {0, 0, 0, 0};
  if (p.a == 255) return p;
  auto over = [&](uint8_t c) { return uint8_t((c * p.a + 127) / 255); };
  return {over(p.r), over(p.g), over(p.b), 255};
}

namespace {

// Whether a pixel, as seen (seenOverBlack), is background.
bool isBackground(const Rgba &p, const Options &o) {
  if (p.a < kOpaque) return true;
  switch (o.background) {
    case Background::kTransparent:
      return false;
    case Background::kBlack:
      return p.r < kBlackBelow && p.g < kBlackBelow && p.b < kBlackBelow;
    case Background::kColour:
      return p.r == o.colour[0] && p.g == o.colour[1] && p.b == o.colour[2];
    case Background::kSky:
      return false;  // chosen on the placed picture: findSky
  }
  return false;
}

bool covers(const Options &o) {
  return o.fit == Fit::kCover || (o.fit == Fit::kAuto && o.background == Background::kSky);
}

// Where the picture lands: the part of the source shown (all of it, unless
// the fit covers the screen), its size on the screen and its top-left corner.
struct Placement {
  int width, height, left, top;
  bool exact;  // 320 x 200 taken pixel for pixel
  int cropLeft, cropTop, cropWidth, cropHeight;
};

Placement place(int w, int h, bool cover) {
  if (w == kW && h == kH) return {kW, kH, 0, 0, true, 0, 0, w, h};
  const bool wider = int64_t(w) * kScreenUnitsHigh >= int64_t(h) * kW;  // than 4:3
  if (cover) {
    // The largest centred 4:3 part of the source fills the whole screen.
    if (wider) {
      const int crop = int(
          std::clamp<int64_t>((int64_t(h) * kW + kScreenUnitsHigh / 2) / kScreenUnitsHigh, 1, w));
      return {kW, kH, 0, 0, false, (w - crop) / 2, 0, crop, h};
    }
    const int crop = int(std::clamp<int64_t>((int64_t(w) * kScreenUnitsHigh + kW / 2) / kW, 1, h));
    return {kW, kH, 0, 0, false, 0, (h - crop) / 2, w, crop};
  }
  // Fit w x h square units into 320 x 240, then turn units into lines.
  int width, height;
  if (wider) {
    width = kW;
    height = int((int64_t(h) * kW * kH + int64_t(w) * kScreenUnitsHigh / 2) /
                 (int64_t(w) * kScreenUnitsHigh));
  } else {
    height = kH;
    width = int((int64_t(w) * kScreenUnitsHigh + h / 2) / h);
  }
  width = std::clamp(width, 1, kW);
  height = std::clamp(height, 1, kH);
  return {width, height, (kW - width) / 2, (kH - height) / 2, false, 0, 0, w, h};
}

// The source pixel under the centre of output pixel (x, y) of the placed picture.
int nearest(int x, int outSize, int inSize) {
  return int(std::min<int64_t>((int64_t(2 * x + 1) * inSize) / (2 * outSize), inSize - 1));
}

// Area average of the source rectangle under each output pixel, in fixed
// point with 8 fraction bits per axis, background pixels counting as
// transparent. Colours are weighted by alpha so that the sky does not bleed
// dark fringes into the picture.
std::vector<Rgba> resample(const std::vector<Rgba> &in, int w, const Placement &pl,
                           const Options &o) {
  std::vector<Rgba> out(size_t(pl.width) * pl.height);
  const int64_t left = int64_t(pl.cropLeft) * 256, top = int64_t(pl.cropTop) * 256;
  const int64_t right = int64_t(pl.cropLeft + pl.cropWidth), bottom = pl.cropTop + pl.cropHeight;
  for (int oy = 0; oy < pl.height; ++oy) {
    const int64_t y0 = top + int64_t(oy) * pl.cropHeight * 256 / pl.height,
                  y1 = top + int64_t(oy + 1) * pl.cropHeight * 256 / pl.height;
    for (int ox = 0; ox < pl.width; ++ox) {
      const int64_t x0 = left + int64_t(ox) * pl.cropWidth * 256 / pl.width,
                    x1 = left + int64_t(ox + 1) * pl.cropWidth * 256 / pl.width;
      uint64_t sum[4] = {0, 0, 0, 0}, area = 0;
      for (int64_t sy = y0 / 256; sy * 256 < y1 && sy < bottom; ++sy) {
        const int64_t wy = std::min(y1, (sy + 1) * 256) - std::max(y0, sy * 256);
        for (int64_t sx = x0 / 256; sx * 256 < x1 && sx < right; ++sx) {
          const int64_t wx = std::min(x1, (sx + 1) * 256) - std::max(x0, sx * 256);
          const uint64_t weight = uint64_t(wx * wy);
          Rgba p = seenOverBlack(in[size_t(sy) * w + size_t(sx)]);
          if (isBackground(p, o)) p.a = 0;
          sum[0] += weight * p.a * p.r;
          sum[1] += weight * p.a * p.g;
          sum[2] += weight * p.a * p.b;
          sum[3] += weight * p.a;
          area += weight;
        }
      }
      Rgba &q = out[size_t(oy) * pl.width + ox];
      if (sum[3] == 0 || area == 0) {
        q = {0, 0, 0, 0};
      } else {
        q = {uint8_t((sum[0] + sum[3] / 2) / sum[3]), uint8_t((sum[1] + sum[3] / 2) / sum[3]),
             uint8_t((sum[2] + sum[3] / 2) / sum[3]), uint8_t((sum[3] + area / 2) / area)};
      }
    }
  }
  return out;
}

// The seeds, from the source's pixels to the placed picture's.
std::vector<SkySeed> placedSeeds(const Options &o, int w, int h, const Placement &pl) {
  std::vector<SkySeed> out;
  for (const SkySeed &s : o.skySeeds) {
    // A seed in the part that a cover fit cut off has no screen pixel.
    const int x = s.x - pl.cropLeft, y = s.y - pl.cropTop;
    if (s.x >= w || s.y >= h || x < 0 || y < 0 || x >= pl.cropWidth || y >= pl.cropHeight) continue;
    out.push_back({int(int64_t(x) * pl.width / pl.cropWidth),
                   int(int64_t(y) * pl.height / pl.cropHeight), s.sky});
  }
  return out;
}

std::vector<ilbm::Rgb> basePalette() {
  std::vector<ilbm::Rgb> colours(256, ilbm::Rgb{0, 0, 0});
  ilbm::setStarColours(colours);
  return colours;
}

// A palette PNG whose picture colours fit: its entries in their order, the
// background ones taken out, from entry 1 on.
bool keepPalette(const Source &s, const Options &o, const Placement &pl, Result &out) {
  std::vector<bool> background(s.palette.size()), used(s.palette.size(), false);
  std::vector<Rgba> seen(s.palette.size());
  for (size_t i = 0; i < s.palette.size(); ++i) {
    seen[i] = seenOverBlack(s.palette[i]);
    background[i] = isBackground(seen[i], o);
  }
  std::vector<int> placed(size_t(pl.width) * pl.height);  // -1: colour 0
  std::vector<Rgba> colours(placed.size());
  for (int y = 0; y < pl.height; ++y) {
    const int sy = pl.exact ? y : pl.cropTop + nearest(y, pl.height, pl.cropHeight);
    for (int x = 0; x < pl.width; ++x) {
      const int sx = pl.exact ? x : pl.cropLeft + nearest(x, pl.width, pl.cropWidth);
      const uint8_t index = s.indices[size_t(sy) * s.width + sx];
      const size_t at = size_t(y) * pl.width + x;
      placed[at] = index;
      colours[at] = index < seen.size() ? seen[index] : Rgba{0, 0, 0, 0};
    }
  }
  if (o.background == Background::kSky) {
    out.noSky = !findSky(colours, pl.width, pl.height, placedSeeds(o, s.width, s.height, pl));
  }
  for (size_t at = 0; at < placed.size(); ++at) {
    const int index = placed[at];
    if (colours[at].a < kOpaque || size_t(index) >= s.palette.size() || background[size_t(index)]) {
      placed[at] = -1;
    } else {
      used[index] = true;
    }
  }
  std::vector<int> entry(s.palette.size(), 0);
  int next = 1;
  for (size_t i = 0; i < s.palette.size(); ++i) {
    if (!used[i]) continue;
    if (next > kMaxColours) return false;
    entry[i] = next++;
  }
  out.colours = basePalette();
  for (size_t i = 0; i < s.palette.size(); ++i) {
    if (entry[i]) out.colours[entry[i]] = {seen[i].r, seen[i].g, seen[i].b};
  }
  for (int y = 0; y < pl.height; ++y) {
    for (int x = 0; x < pl.width; ++x) {
      const int index = placed[size_t(y) * pl.width + x];
      out.pixels[size_t(pl.top + y) * kW + pl.left + x] =
          uint8_t(index < 0 ? 0 : entry[size_t(index)]);
    }
  }
  out.keptPalette = true;
  out.coloursUsed = next - 1;
  return true;
}

// Any other picture: background pixels transparent, the rest made opaque over
// black (an edge that the averaging left partly covered, as seenOverBlack).
// At most 191 colours are kept as they are, in the order they first appear;
// more go to the quantizer.
bool reduce(std::vector<Rgba> rgba, const Options &o, Quantizer quantize, const Placement &pl,
            Result &out, std::string &error) {
  bool anyBackground = false;
  for (Rgba &p : rgba) {
    p = seenOverBlack(p);
    if (p.a == 0) anyBackground = true;
  }
  Reduced reduced;
  std::unordered_map<uint32_t, int> distinct;
  reduced.indices.assign(rgba.size(), 0);
  for (size_t at = 0; at < rgba.size() && distinct.size() <= size_t(kMaxColours); ++at) {
    const Rgba &p = rgba[at];
    if (p.a == 0) continue;
    const uint32_t key = uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
    const auto [it, added] = distinct.emplace(key, int(reduced.palette.size()));
    if (added) reduced.palette.push_back(p);
    reduced.indices[at] = uint8_t(it->second);
  }
  if (distinct.size() > size_t(kMaxColours)) {
    reduced = Reduced{};
    if (!quantize(rgba, pl.width, pl.height, kMaxColours, o.dither, reduced, error)) return false;
    if (reduced.indices.size() != rgba.size()) {
      error = "the colour reducer mapped " + std::to_string(reduced.indices.size()) + " of " +
              std::to_string(rgba.size()) + " pixels";
      return false;
    }
    out.reduced = true;
  }
  out.colours = basePalette();

  // Opaque entries go to 1, 2, ... in the reducer's order.
  std::vector<int> entry(reduced.palette.size(), 0);
  int next = 1;
  for (size_t i = 0; i < reduced.palette.size(); ++i) {
    const Rgba &c = reduced.palette[i];
    if (c.a < kOpaque || next > kMaxColours) continue;
    entry[i] = next;
    out.colours[next++] = {c.r, c.g, c.b};
  }
  // Sky stays sky and picture stays picture, whatever the dithering did: a
  // picture pixel mapped to a dropped entry takes the nearest kept colour.
  auto nearestKept = [&](const Rgba &p) {
    int best = 1;
    int64_t bestDistance = INT64_MAX;
    for (int k = 1; k < next; ++k) {
      const ilbm::Rgb &c = out.colours[k];
      const int64_t dr = c[0] - p.r, dg = c[1] - p.g, db = c[2] - p.b;
      const int64_t d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) bestDistance = d, best = k;
    }
    return best;
  };
  std::vector<bool> usedEntry(256, false);
  for (int y = 0; y < pl.height; ++y) {
    for (int x = 0; x < pl.width; ++x) {
      const size_t at = size_t(y) * pl.width + x;
      const uint8_t mapped = reduced.indices[at];
      int index = 0;
      if (rgba[at].a != 0) {
        index = mapped < entry.size() ? entry[mapped] : 0;
        if (index == 0) index = next > 1 ? nearestKept(rgba[at]) : 0;
      }
      usedEntry[size_t(index)] = true;
      out.pixels[size_t(pl.top + y) * kW + pl.left + x] = uint8_t(index);
    }
  }
  if (next == 1 && !anyBackground) {
    error = "the colour reducer gave no colours";
    return false;
  }
  out.coloursUsed = int(std::count(usedEntry.begin() + 1, usedEntry.end(), true));
  return true;
}

}  // namespace

bool parseFit(const std::string &value, Options &options) {
  if (value != "contain" && value != "cover") return false;
  options.fit = value == "cover" ? Fit::kCover : Fit::kContain;
  return true;
}

bool parseBackground(const std::string &value, Options &options) {
  if (value == "transparent") {
    options.background = Background::kTransparent;
    return true;
  }
  if (value == "black") {
    options.background = Background::kBlack;
    return true;
  }
  if (value == "sky") {
    options.background = Background::kSky;
    return true;
  }
  const std::string hex = value[0] == '#' ? value.substr(1) : value;
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  for (int k = 0; k < 3; ++k)
    options.colour[k] = uint8_t(std::stoi(hex.substr(2 * k, 2), nullptr, 16));
  options.background = Background::kColour;
  return true;
}

bool convert(const Source &source, const Options &options, Quantizer quantize, Result &out,
             std::string &error) {
  const Placement pl = place(source.width, source.height, covers(options));
  out = Result{};
  out.pixels.assign(size_t{kW} * kH, 0);
  if (source.indexed && keepPalette(source, options, pl, out)) return true;

  // The background is chosen on the source pixels, before any averaging, so
  // that a background colour still matches exactly; the sky is chosen after
  // it, on the screen's pixels, where the averaging has smoothed the noise.
  std::vector<Rgba> rgba;
  if (pl.exact) {
    rgba = source.pixels;
    for (Rgba &p : rgba) {
      p = seenOverBlack(p);
      if (isBackground(p, options)) p.a = 0;
    }
  } else {
    rgba = resample(source.pixels, source.width, pl, options);
  }
  if (options.background == Background::kSky) {
    out.noSky =
        !findSky(rgba, pl.width, pl.height, placedSeeds(options, source.width, source.height, pl));
  }
  out.pixels.assign(size_t{kW} * kH, 0);
  return reduce(std::move(rgba), options, quantize, pl, out, error);
}

bool sourcePixel(int width, int height, const Options &options, int x, int y, int &sourceX,
                 int &sourceY) {
  if (width < 1 || height < 1 || x < 0 || y < 0 || x >= kW || y >= kH) return false;
  const Placement pl = place(width, height, covers(options));
  x -= pl.left;
  y -= pl.top;
  if (x < 0 || y < 0 || x >= pl.width || y >= pl.height) return false;  // a band
  sourceX = pl.exact ? x : pl.cropLeft + nearest(x, pl.width, pl.cropWidth);
  sourceY = pl.exact ? y : pl.cropTop + nearest(y, pl.height, pl.cropHeight);
  return true;
}

}  // namespace png2ilbm
