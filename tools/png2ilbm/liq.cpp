// liq.cpp: png2ilbm's colour reduction, with libimagequant.
#include <memory>

#include <libimagequant.h>

#include "convert.h"

namespace png2ilbm {

namespace {

// Overloads for the three handle types let one deleter serve every unique_ptr below, so an early
// return frees whatever exists by then. Locals go in reverse order: the result, the image, then
// the attributes.
struct LiqDeleter {
  void operator()(liq_attr *a) const { liq_attr_destroy(a); }
  void operator()(liq_image *i) const { liq_image_destroy(i); }
  void operator()(liq_result *r) const { liq_result_destroy(r); }
};

}  // namespace

bool quantizeWithLibimagequant(const std::vector<Rgba> &pixels, int width, int height, int colours,
                               bool dither, Reduced &out, std::string &error) {
  bool anySky = false;
  for (const Rgba &p : pixels) anySky = anySky || p.a == 0;
  std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
  if (!attr) {
    error = "libimagequant could not start";
    return false;
  }
  // One entry more when there is sky: libimagequant gives it the transparent one.
  liq_set_max_colors(attr.get(), colours + (anySky ? 1 : 0));
  // The image refers to the caller's pixels, which must stay unchanged while it lives; gamma 0
  // picks the library's default.
  std::unique_ptr<liq_image, LiqDeleter> image(
      liq_image_create_rgba(attr.get(), pixels.data(), width, height, 0));
  liq_result *raw = nullptr;
  if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
    error = "libimagequant could not reduce the colours";
    return false;
  }
  std::unique_ptr<liq_result, LiqDeleter> result(raw);
  // Must come before the remapping, which is where the dithering is applied.
  liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
  out.indices.assign(pixels.size(), 0);
  if (liq_write_remapped_image(result.get(), image.get(), out.indices.data(), out.indices.size()) !=
      LIQ_OK) {
    error = "libimagequant could not map the pixels";
    return false;
  }
  // Fetched after the remapping, which may refine the palette. The entries belong to the result,
  // so they are copied out while it lives, the transparent one with its alpha.
  const liq_palette *palette = liq_get_palette(result.get());
  out.palette.clear();
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color &c = palette->entries[i];
    out.palette.push_back({c.r, c.g, c.b, c.a});
  }
  return true;
}

}  // namespace png2ilbm
