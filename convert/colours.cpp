#include "convert/colours.h"

#include <libimagequant.h>

#include <unordered_map>

namespace {

// The DAC keeps 6 bits a component.
uint8_t sixBits(uint8_t component) { return component >> 2; }

bool allIndexed(const std::vector<VideoPicture>& pictures) {
  for (const VideoPicture& p : pictures)
    if (!p.indexed) return false;
  return true;
}

// Every colour of the animation by first appearance, or false when there are more than 256.
bool exactPalette(const std::vector<VideoPicture>& pictures, std::unordered_map<uint32_t, uint8_t>& index,
                  std::array<uint8_t, 768>& palette) {
  palette.fill(0);
  for (const VideoPicture& p : pictures)
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
      uint32_t c = uint32_t(p.rgba[i]) << 16 | uint32_t(p.rgba[i + 1]) << 8 | p.rgba[i + 2];
      if (index.count(c)) continue;
      if (index.size() == 256) return false;
      uint8_t n = uint8_t(index.size());
      index[c] = n;
      palette[3 * n] = sixBits(p.rgba[i]);
      palette[3 * n + 1] = sixBits(p.rgba[i + 1]);
      palette[3 * n + 2] = sixBits(p.rgba[i + 2]);
    }
  return true;
}

struct Quantiser {
  liq_attr* attr = liq_attr_create();
  liq_histogram* histogram = nullptr;
  liq_result* result = nullptr;
  ~Quantiser() {
    if (result) liq_result_destroy(result);
    if (histogram) liq_histogram_destroy(histogram);
    if (attr) liq_attr_destroy(attr);
  }
};

}  // namespace

bool chooseColours(std::vector<VideoPicture>& pictures, std::vector<FliPicture>& out, ColourResult& result,
                   std::string& error, ConvertProgress progress) {
  out.clear();
  if (allIndexed(pictures)) {
    // Indices and palettes as they came, so an animation read back is encoded as it was.
    result.method = ColourMethod::Indexed;
    for (VideoPicture& p : pictures) {
      FliPicture f;
      f.pixels = std::move(p.indices);
      for (int i = 0; i < 768; ++i) f.palette[i] = sixBits(p.palette[i]);
      out.push_back(std::move(f));
    }
    result.palettes = 1;
    for (size_t i = 1; i < out.size(); ++i)
      if (out[i].palette != out[i - 1].palette) ++result.palettes;
    return true;
  }
  std::unordered_map<uint32_t, uint8_t> index;
  std::array<uint8_t, 768> palette;
  if (exactPalette(pictures, index, palette)) {
    result.method = ColourMethod::Exact;
    result.palettes = 1;
    for (const VideoPicture& p : pictures) {
      FliPicture f;
      f.palette = palette;
      f.pixels.resize(FliPixels);
      for (size_t i = 0; i < FliPixels; ++i) {
        const uint8_t* c = p.rgba.data() + 4 * i;
        f.pixels[i] = index[uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]];
      }
      out.push_back(std::move(f));
    }
    return true;
  }
  result.method = ColourMethod::Quantised;
  Quantiser q;
  if (!q.attr) {
    error = "the colour quantiser did not start";
    return false;
  }
  liq_set_max_colors(q.attr, 256);
  liq_set_speed(q.attr, 1);                // the slowest, most careful palette search
  liq_set_min_posterization(q.attr, 2);    // the palette is chosen for 6-bit components
  q.histogram = liq_histogram_create(q.attr);
  for (size_t i = 0; i < pictures.size(); ++i) {
    liq_image* image = liq_image_create_rgba(q.attr, pictures[i].rgba.data(), FliWidth, FliHeight, 0);
    if (!image || liq_histogram_add_image(q.histogram, q.attr, image) != LIQ_OK) {
      if (image) liq_image_destroy(image);
      error = "the colour quantiser failed";
      return false;
    }
    liq_image_destroy(image);
    progress(0.5 + 0.2 * double(i + 1) / pictures.size());
  }
  if (liq_histogram_quantize(q.histogram, q.attr, &q.result) != LIQ_OK) {
    error = "the colour quantiser failed";
    return false;
  }
  liq_set_dithering_level(q.result, 1.0f);
  result.palettes = 1;
  for (size_t i = 0; i < pictures.size(); ++i) {
    liq_image* image = liq_image_create_rgba(q.attr, pictures[i].rgba.data(), FliWidth, FliHeight, 0);
    FliPicture f;
    f.pixels.resize(FliPixels);
    if (!image || liq_write_remapped_image(q.result, image, f.pixels.data(), f.pixels.size()) != LIQ_OK) {
      if (image) liq_image_destroy(image);
      error = "the colour quantiser failed";
      return false;
    }
    liq_image_destroy(image);
    const liq_palette* p = liq_get_palette(q.result);
    f.palette.fill(0);
    for (unsigned c = 0; c < p->count && c < 256; ++c) {
      f.palette[3 * c] = sixBits(p->entries[c].r);
      f.palette[3 * c + 1] = sixBits(p->entries[c].g);
      f.palette[3 * c + 2] = sixBits(p->entries[c].b);
    }
    if (!out.empty() && out.back().palette != f.palette) ++result.palettes;
    out.push_back(std::move(f));
    std::vector<uint8_t>().swap(pictures[i].rgba);
    progress(0.7 + 0.3 * double(i + 1) / pictures.size());
  }
  return true;
}
