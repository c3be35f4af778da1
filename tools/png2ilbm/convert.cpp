// convert.cpp: PNG reading with libpng, fitting to the mode 13h screen, and
// colour reduction with libimagequant.
#include "convert.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <libimagequant.h>

namespace png2ilbm {

namespace {

constexpr int kW = ilbm::kWidth, kH = ilbm::kHeight;
// The screen is shown 4:3, so in square units it is 320 x 240: each of its
// pixels is 1.2 times as tall as wide. PNG pixels are taken to be square.
constexpr int kScreenUnitsHigh = 240;

bool isBackground(const Rgba &p, const Options &o) {
  if (p.a < kOpaque) return true;
  switch (o.background) {
    case Background::kTransparent:
      return false;
    case Background::kBlack:
      return p.r < kBlackBelow && p.g < kBlackBelow && p.b < kBlackBelow;
    case Background::kColour:
      return p.r == o.colour[0] && p.g == o.colour[1] && p.b == o.colour[2];
  }
  return false;
}

// Where the picture lands: its size on the screen and its top-left corner.
struct Placement {
  int width, height, left, top;
  bool exact;  // 320 x 200 taken pixel for pixel
};

Placement place(int w, int h) {
  if (w == kW && h == kH) return {kW, kH, 0, 0, true};
  // Fit w x h square units into 320 x 240, then turn units into lines.
  int width, height;
  if (int64_t(w) * kScreenUnitsHigh >= int64_t(h) * kW) {  // wider than 4:3
    width = kW;
    height = int((int64_t(h) * kW * kH + int64_t(w) * kScreenUnitsHigh / 2) /
                 (int64_t(w) * kScreenUnitsHigh));
  } else {
    height = kH;
    width = int((int64_t(w) * kScreenUnitsHigh + h / 2) / h);
  }
  width = std::clamp(width, 1, kW);
  height = std::clamp(height, 1, kH);
  return {width, height, (kW - width) / 2, (kH - height) / 2, false};
}

// The source pixel under the centre of output pixel (x, y) of the placed picture.
int nearest(int x, int outSize, int inSize) {
  return int(std::min<int64_t>((int64_t(2 * x + 1) * inSize) / (2 * outSize), inSize - 1));
}

// Area average of the source rectangle under each output pixel, in fixed
// point with 8 fraction bits per axis. Colours are weighted by alpha so that
// the sky does not bleed dark fringes into the picture.
std::vector<Rgba> resample(const std::vector<Rgba> &in, int w, int h, const Placement &pl) {
  std::vector<Rgba> out(size_t(pl.width) * pl.height);
  for (int oy = 0; oy < pl.height; ++oy) {
    const int64_t y0 = int64_t(oy) * h * 256 / pl.height,
                  y1 = int64_t(oy + 1) * h * 256 / pl.height;
    for (int ox = 0; ox < pl.width; ++ox) {
      const int64_t x0 = int64_t(ox) * w * 256 / pl.width,
                    x1 = int64_t(ox + 1) * w * 256 / pl.width;
      uint64_t sum[4] = {0, 0, 0, 0}, area = 0;
      for (int64_t sy = y0 / 256; sy * 256 < y1 && sy < h; ++sy) {
        const int64_t wy = std::min(y1, (sy + 1) * 256) - std::max(y0, sy * 256);
        for (int64_t sx = x0 / 256; sx * 256 < x1 && sx < w; ++sx) {
          const int64_t wx = std::min(x1, (sx + 1) * 256) - std::max(x0, sx * 256);
          const uint64_t weight = uint64_t(wx * wy);
          const Rgba &p = in[size_t(sy) * w + size_t(sx)];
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

std::vector<ilbm::Rgb> basePalette() {
  std::vector<ilbm::Rgb> colours(256, ilbm::Rgb{0, 0, 0});
  ilbm::setStarColours(colours);
  return colours;
}

// A palette PNG whose picture colours fit: its entries in their order, the
// background ones taken out, from entry 1 on.
bool keepPalette(const Source &s, const Options &o, const Placement &pl, Result &out) {
  std::vector<bool> background(s.palette.size()), used(s.palette.size(), false);
  for (size_t i = 0; i < s.palette.size(); ++i) background[i] = isBackground(s.palette[i], o);
  std::vector<uint8_t> placed(size_t(pl.width) * pl.height);
  for (int y = 0; y < pl.height; ++y) {
    const int sy = pl.exact ? y : nearest(y, pl.height, s.height);
    for (int x = 0; x < pl.width; ++x) {
      const int sx = pl.exact ? x : nearest(x, pl.width, s.width);
      const uint8_t index = s.indices[size_t(sy) * s.width + sx];
      placed[size_t(y) * pl.width + x] = index;
      if (index < s.palette.size() && !background[index]) used[index] = true;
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
    if (entry[i]) out.colours[entry[i]] = {s.palette[i].r, s.palette[i].g, s.palette[i].b};
  }
  for (int y = 0; y < pl.height; ++y) {
    for (int x = 0; x < pl.width; ++x) {
      const uint8_t index = placed[size_t(y) * pl.width + x];
      out.pixels[size_t(pl.top + y) * kW + pl.left + x] =
          uint8_t(index < entry.size() ? entry[index] : 0);
    }
  }
  out.keptPalette = true;
  out.coloursUsed = next - 1;
  return true;
}

struct LiqDeleter {
  void operator()(liq_attr *a) const { liq_attr_destroy(a); }
  void operator()(liq_image *i) const { liq_image_destroy(i); }
  void operator()(liq_result *r) const { liq_result_destroy(r); }
};

// Any other picture: background pixels transparent, the rest made opaque over
// black (the sky they are seen against), reduced by libimagequant.
bool quantize(std::vector<Rgba> rgba, const Options &o, const Placement &pl, Result &out,
              std::string &error) {
  bool anyBackground = false;
  for (Rgba &p : rgba) {
    if (p.a < kOpaque) {
      p = {0, 0, 0, 0};
      anyBackground = true;
    } else {
      p = {uint8_t(p.r * p.a / 255), uint8_t(p.g * p.a / 255), uint8_t(p.b * p.a / 255), 255};
    }
  }
  out.colours = basePalette();
  std::vector<uint8_t> mapped(rgba.size(), 0);
  std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
  if (!attr) {
    error = "libimagequant could not start";
    return false;
  }
  // One entry more when there is sky: libimagequant gives it the transparent one.
  liq_set_max_colors(attr.get(), kMaxColours + (anyBackground ? 1 : 0));
  std::unique_ptr<liq_image, LiqDeleter> image(
      liq_image_create_rgba(attr.get(), rgba.data(), pl.width, pl.height, 0));
  liq_result *raw = nullptr;
  if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
    error = "libimagequant could not reduce the colours";
    return false;
  }
  std::unique_ptr<liq_result, LiqDeleter> result(raw);
  liq_set_dithering_level(result.get(), o.dither ? 1.0f : 0.0f);
  if (liq_write_remapped_image(result.get(), image.get(), mapped.data(), mapped.size()) != LIQ_OK) {
    error = "libimagequant could not map the pixels";
    return false;
  }
  const liq_palette *palette = liq_get_palette(result.get());

  // Opaque entries go to 1, 2, ... in libimagequant's order.
  std::vector<int> entry(palette->count, 0);
  int next = 1;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color &c = palette->entries[i];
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
      int index = 0;
      if (rgba[at].a != 0) {
        index = mapped[at] < entry.size() ? entry[mapped[at]] : 0;
        if (index == 0) index = next > 1 ? nearestKept(rgba[at]) : 0;
      }
      usedEntry[index] = true;
      out.pixels[size_t(pl.top + y) * kW + pl.left + x] = uint8_t(index);
    }
  }
  if (next == 1 && !anyBackground) {
    error = "libimagequant gave no colours";
    return false;
  }
  out.coloursUsed = int(std::count(usedEntry.begin() + 1, usedEntry.end(), true));
  return true;
}

}  // namespace

bool readPng(const std::string &path, Source &out, std::string &error) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  png_byte signature[8] = {};
  const size_t got = fread(signature, 1, sizeof signature, f);
  fclose(f);
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    error = path + " is not a PNG file";
    return false;
  }

  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read " + path + ": " + image.message;
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    error = path + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels; at most " + std::to_string(kMaxSide) + " a side is supported";
    png_image_free(&image);
    return false;
  }
  out.width = int(image.width);
  out.height = int(image.height);
  out.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  const size_t count = size_t(out.width) * out.height;
  if (out.indexed) {
    out.indices.resize(count);
    out.palette.resize(256);
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    const png_uint_32 entries = image.colormap_entries;
    if (!png_image_finish_read(&image, nullptr, out.indices.data(), 0, out.palette.data())) {
      error = "cannot read " + path + ": " + image.message;
      return false;
    }
    out.palette.resize(entries);
    out.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
      out.pixels[i] = out.indices[i] < entries ? out.palette[out.indices[i]] : Rgba{0, 0, 0, 0};
    }
    return true;
  }
  out.pixels.resize(count);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    error = "cannot read " + path + ": " + image.message;
    return false;
  }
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
  const std::string hex = value[0] == '#' ? value.substr(1) : value;
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  for (int k = 0; k < 3; ++k)
    options.colour[k] = uint8_t(std::stoi(hex.substr(2 * k, 2), nullptr, 16));
  options.background = Background::kColour;
  return true;
}

bool convert(const Source &source, const Options &options, Result &out, std::string &error) {
  const Placement pl = place(source.width, source.height);
  out = Result{};
  out.pixels.assign(size_t{kW} * kH, 0);
  if (source.indexed && keepPalette(source, options, pl, out)) return true;

  // The background is chosen on the source pixels, before any averaging, so
  // that a background colour still matches exactly.
  std::vector<Rgba> rgba = source.pixels;
  for (Rgba &p : rgba) {
    if (isBackground(p, options)) p.a = 0;
  }
  if (!pl.exact) rgba = resample(rgba, source.width, source.height, pl);
  out.pixels.assign(size_t{kW} * kH, 0);
  return quantize(std::move(rgba), options, pl, out, error);
}

}  // namespace png2ilbm
