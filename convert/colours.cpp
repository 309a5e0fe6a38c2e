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

// The colour a 6-bit component shows as, at 8 bits (the DAC's output as decoders render it).
uint8_t shown(uint8_t six) { return uint8_t(six << 2 | six >> 4); }

struct Palette {
  liq_result* result = nullptr;
  ~Palette() {
    if (result) liq_result_destroy(result);
  }
};

// A palette for the pictures from `first` to `last`, from their histogram together.
bool quantise(liq_attr* attr, const std::vector<VideoPicture>& pictures, size_t first, size_t last,
              float dithering, Palette& palette) {
  liq_histogram* histogram = liq_histogram_create(attr);
  if (!histogram) return false;
  bool ok = true;
  for (size_t i = first; i <= last && ok; ++i) {
    liq_image* image = liq_image_create_rgba(attr, pictures[i].rgba.data(), FliWidth, FliHeight, 0);
    ok = image && liq_histogram_add_image(histogram, attr, image) == LIQ_OK;
    if (image) liq_image_destroy(image);
  }
  ok = ok && liq_histogram_quantize(histogram, attr, &palette.result) == LIQ_OK;
  liq_histogram_destroy(histogram);
  if (ok) liq_set_dithering_level(palette.result, dithering);
  return ok;
}

// A picture's indices through a palette, and its squared error against the source as
// the screen shows it.
bool remap(liq_attr* attr, Palette& palette, const VideoPicture& picture, FliPicture& out, double& error) {
  liq_image* image = liq_image_create_rgba(attr, picture.rgba.data(), FliWidth, FliHeight, 0);
  out.pixels.resize(FliPixels);
  bool ok = image &&
            liq_write_remapped_image(palette.result, image, out.pixels.data(), out.pixels.size()) == LIQ_OK;
  if (image) liq_image_destroy(image);
  if (!ok) return false;
  const liq_palette* p = liq_get_palette(palette.result);
  out.palette.fill(0);
  for (unsigned c = 0; c < p->count && c < 256; ++c) {
    out.palette[3 * c] = sixBits(p->entries[c].r);
    out.palette[3 * c + 1] = sixBits(p->entries[c].g);
    out.palette[3 * c + 2] = sixBits(p->entries[c].b);
  }
  error = 0;
  for (size_t i = 0; i < FliPixels; ++i)
    for (int c = 0; c < 3; ++c) {
      double d = double(shown(out.palette[3 * out.pixels[i] + c])) - picture.rgba[4 * i + c];
      error += d * d;
    }
  return true;
}

// Coarse colour histograms (4 bits a component) of two pictures differ in more than half
// their pixels: a cut to another scene.
std::vector<uint32_t> coarseHistogram(const VideoPicture& p) {
  std::vector<uint32_t> h(4096, 0);
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    ++h[(p.rgba[i] >> 4) << 8 | (p.rgba[i + 1] >> 4) << 4 | p.rgba[i + 2] >> 4];
  return h;
}

bool isCut(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  uint64_t distance = 0;
  for (size_t i = 0; i < a.size(); ++i) distance += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return distance > FliPixels;  // each moved pixel counts twice
}

}  // namespace

bool chooseColours(std::vector<VideoPicture>& pictures, float dithering, std::vector<FliPicture>& out,
                   ColourResult& result, std::string& error, ConvertProgress progress) {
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
  liq_attr* attr = liq_attr_create();
  if (!attr) {
    error = "the colour quantiser did not start";
    return false;
  }
  liq_set_max_colors(attr, 256);
  liq_set_speed(attr, 1);              // the slowest, most careful palette search
  liq_set_min_posterization(attr, 2);  // the palette is chosen for 6-bit components
  // One palette for the whole animation, unless a scene's own palette shows it clearly
  // better: then the colours change at the cut, where the whole picture changes anyway.
  std::vector<size_t> sceneStarts = {0};
  std::vector<uint32_t> before = coarseHistogram(pictures[0]);
  for (size_t i = 1; i < pictures.size(); ++i) {
    std::vector<uint32_t> now = coarseHistogram(pictures[i]);
    if (isCut(before, now)) sceneStarts.push_back(i);
    before.swap(now);
  }
  Palette whole;
  bool ok = quantise(attr, pictures, 0, pictures.size() - 1, dithering, whole);
  progress(0.6);
  out.resize(pictures.size());
  for (size_t scene = 0; ok && scene < sceneStarts.size(); ++scene) {
    size_t first = sceneStarts[scene];
    size_t last = scene + 1 < sceneStarts.size() ? sceneStarts[scene + 1] - 1 : pictures.size() - 1;
    double wholeError = 0, sceneError = 0, e;
    for (size_t i = first; ok && i <= last; ++i) {
      ok = remap(attr, whole, pictures[i], out[i], e);
      wholeError += e;
    }
    if (ok && sceneStarts.size() > 1) {
      Palette own;
      std::vector<FliPicture> mine(last - first + 1);
      ok = quantise(attr, pictures, first, last, dithering, own);
      for (size_t i = first; ok && i <= last; ++i) {
        ok = remap(attr, own, pictures[i], mine[i - first], e);
        sceneError += e;
      }
      // Worth a palette change when it takes a fifth or more off the error.
      if (ok && sceneError < 0.8 * wholeError)
        for (size_t i = first; i <= last; ++i) out[i] = std::move(mine[i - first]);
    }
    progress(0.6 + 0.4 * double(last + 1) / pictures.size());
  }
  liq_attr_destroy(attr);
  if (!ok) {
    error = "the colour quantiser failed";
    return false;
  }
  result.palettes = 1;
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i].palette != out[i - 1].palette) ++result.palettes;
  return true;
}
