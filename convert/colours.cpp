#include "convert/colours.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// The DAC keeps 6 bits a component.
uint8_t sixBits(uint8_t component) { return component >> 2; }

// The colour a 6-bit component shows as, at 8 bits (the DAC's output as decoders render it).
uint8_t shown(uint8_t six) { return uint8_t(six << 2 | six >> 4); }

uint32_t rgbAt(const uint8_t* c) { return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]; }

struct Palette {
  liq_result* result = nullptr;
  // The same palette again, one for each thread that remaps: a result remaps one picture at
  // a time.
  std::vector<liq_attr*> cloneAttrs;
  std::vector<liq_result*> clones;
  Palette() = default;
  Palette(Palette&& o) noexcept : result(o.result), cloneAttrs(std::move(o.cloneAttrs)), clones(std::move(o.clones)) {
    o.result = nullptr;
  }
  Palette(const Palette&) = delete;
  ~Palette() {
    if (result) liq_result_destroy(result);
    for (liq_result* c : clones) liq_result_destroy(c);
    for (liq_attr* a : cloneAttrs) liq_attr_destroy(a);
  }
};

// `count` results that remap as `palette.result` does: its colours as the only ones of a
// histogram, each kept, quantised to as many (libimagequant keeps their order).
bool clonePalette(const liq_attr* attr, Palette& palette, size_t count, float dithering) {
  const liq_palette* p = liq_get_palette(palette.result);
  liq_palette colours = *p;
  while (palette.clones.size() < count) {
    liq_attr* a = liq_attr_copy(attr);
    if (!a) return false;
    palette.cloneAttrs.push_back(a);
    liq_set_max_colors(a, int(colours.count));
    liq_histogram* h = liq_histogram_create(a);
    if (!h) return false;
    std::vector<liq_histogram_entry> entries(colours.count);
    bool ok = true;
    for (unsigned i = 0; i < colours.count; ++i) entries[i] = {colours.entries[i], 1};
    ok = liq_histogram_add_colors(h, a, entries.data(), int(colours.count), 0) == LIQ_OK;
    for (unsigned i = 0; ok && i < colours.count; ++i) ok = liq_histogram_add_fixed_color(h, colours.entries[i], 0) == LIQ_OK;
    liq_result* r = nullptr;
    ok = ok && liq_histogram_quantize(h, a, &r) == LIQ_OK;
    liq_histogram_destroy(h);
    if (!ok) return false;
    palette.clones.push_back(r);
    liq_set_dithering_level(r, dithering);
    const liq_palette* same = liq_get_palette(r);
    if (same->count != colours.count ||
        !std::equal(colours.entries, colours.entries + colours.count, same->entries, [](liq_color x, liq_color y) {
          return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
        }))
      return false;
  }
  return true;
}

struct Histogram {
  liq_histogram* histogram = nullptr;
  ~Histogram() {
    if (histogram) liq_histogram_destroy(histogram);
  }
};

bool addToHistogram(liq_attr* attr, Histogram& h, const VideoPicture& picture) {
  if (!h.histogram && !(h.histogram = liq_histogram_create(attr))) return false;
  liq_image* image = liq_image_create_rgba(attr, picture.rgba.data(), FliWidth, FliHeight, 0);
  bool ok = image && liq_histogram_add_image(h.histogram, attr, image) == LIQ_OK;
  if (image) liq_image_destroy(image);
  return ok;
}

// The palette of the pictures added to `h`, which is emptied.
bool quantise(liq_attr* attr, Histogram& h, float dithering, Palette& palette) {
  bool ok = h.histogram && liq_histogram_quantize(h.histogram, attr, &palette.result) == LIQ_OK;
  if (h.histogram) liq_histogram_destroy(h.histogram);
  h.histogram = nullptr;
  if (ok) liq_set_dithering_level(palette.result, dithering);
  return ok;
}

// A picture's indices through a palette's result, and its squared error against the
// source as the screen shows it.
bool remapWith(liq_attr* attr, liq_result* result, const VideoPicture& picture, FliPicture& out, double& error) {
  liq_image* image = liq_image_create_rgba(attr, picture.rgba.data(), FliWidth, FliHeight, 0);
  out.pixels.resize(FliPixels);
  bool ok = image && liq_write_remapped_image(result, image, out.pixels.data(), out.pixels.size()) == LIQ_OK;
  if (image) liq_image_destroy(image);
  if (!ok) return false;
  const liq_palette* p = liq_get_palette(result);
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

bool remap(liq_attr* attr, Palette& palette, const VideoPicture& picture, FliPicture& out, double& error) {
  return remapWith(attr, palette.result, picture, out, error);
}

// Pictures remapped side by side, each through its palette's copy for the thread; their
// errors in `errors` when it is given.
bool remapSideBySide(const std::vector<VideoPicture>& pictures, const std::vector<Palette*>& palettes, size_t count,
                     unsigned threads, std::vector<FliPicture>& out, std::vector<double>* errors) {
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  auto work = [&](unsigned thread) {
    // A new thread would start libimagequant's OpenMP teams of every core, spinning
    // against each other: one thread each, as the converter's own.
    omp_set_num_threads(1);
    double e;
    for (size_t i; (i = next++) < count;) {
      if (!remapWith(palettes[i]->cloneAttrs[thread], palettes[i]->clones[thread], pictures[i], out[i], e))
        ok = false;
      if (errors) (*errors)[i] = e;
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work, t);
  work(0);
  for (std::thread& w : workers) w.join();
  return ok;
}

// One thread is left for the decoding and the frame records.
unsigned remapThreads() { return std::max(1u, std::min(8u, std::thread::hardware_concurrency() - 1)); }

// Coarse colour histograms (4 bits a component) of two pictures differ in more than half
// their pixels: a cut to another scene.
void coarseHistogram(const VideoPicture& p, std::vector<uint32_t>& h) {
  h.assign(4096, 0);
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    ++h[(p.rgba[i] >> 4) << 8 | (p.rgba[i + 1] >> 4) << 4 | p.rgba[i + 2] >> 4];
}

bool isCut(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  uint64_t distance = 0;
  for (size_t i = 0; i < a.size(); ++i) distance += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return distance > FliPixels;  // each moved pixel counts twice
}

}  // namespace

struct ColourChooser::State {
  float dithering;
  liq_attr* attr = nullptr;
  size_t pictures = 0;
  bool allIndexed = true;
  // Every colour by first appearance while there are at most 256.
  bool exact = true;
  std::unordered_map<uint32_t, uint8_t> index;
  std::array<uint8_t, 768> exactPalette{};
  // One palette for the whole animation, unless a scene's own palette shows it clearly
  // better: then the colours change at the cut, where the whole picture changes anyway.
  Histogram wholeHistogram, sceneHistogram;
  Palette whole;
  std::vector<size_t> sceneStarts;
  std::vector<Palette> scenePalettes;
  std::vector<double> wholeErrors, sceneErrors;
  std::vector<bool> ownPalette;  // by scene, after judging
  std::vector<uint32_t> before, now;
  size_t scene = 0;  // of the picture being judged or coloured
  FliPicture scratch;
  std::vector<FliPicture> judged;

  size_t sceneOf(size_t picture) {
    while (scene + 1 < sceneStarts.size() && sceneStarts[scene + 1] <= picture) ++scene;
    while (scene > 0 && sceneStarts[scene] > picture) --scene;
    return scene;
  }
};

ColourChooser::ColourChooser(float dithering) : state(new State) {
  state->dithering = dithering;
  state->sceneStarts.push_back(0);
}

ColourChooser::~ColourChooser() {
  if (state->attr) liq_attr_destroy(state->attr);
  delete state;
}

bool ColourChooser::survey(const VideoPicture& p, std::string& error) {
  State& s = *state;
  s.allIndexed = s.allIndexed && p.indexed;
  if (s.exact) {
    uint32_t last = UINT32_MAX;
    for (size_t i = 0; i < p.rgba.size() && s.exact; i += 4) {
      uint32_t c = rgbAt(p.rgba.data() + i);
      if (c == last || s.index.count(c)) {
        last = c;
        continue;
      }
      last = c;
      if (s.index.size() == 256) {
        s.exact = false;
        s.index.clear();
        break;
      }
      uint8_t n = uint8_t(s.index.size());
      s.index[c] = n;
      s.exactPalette[3 * n] = sixBits(p.rgba[i]);
      s.exactPalette[3 * n + 1] = sixBits(p.rgba[i + 1]);
      s.exactPalette[3 * n + 2] = sixBits(p.rgba[i + 2]);
    }
  }
  if (!s.attr) {
    s.attr = liq_attr_create();
    if (!s.attr) {
      error = "the colour quantiser did not start";
      return false;
    }
    liq_set_max_colors(s.attr, 256);
    liq_set_speed(s.attr, 1);              // the slowest, most careful palette search
    liq_set_min_posterization(s.attr, 2);  // the palette is chosen for 6-bit components
  }
  coarseHistogram(p, s.now);
  if (s.pictures > 0 && isCut(s.before, s.now)) s.sceneStarts.push_back(s.pictures);
  s.before.swap(s.now);
  if (!addToHistogram(s.attr, s.wholeHistogram, p)) {
    error = "the colour quantiser failed";
    return false;
  }
  ++s.pictures;
  return true;
}

bool ColourChooser::endSurvey(std::string& error) {
  State& s = *state;
  method = s.allIndexed ? ColourMethod::Indexed : s.exact ? ColourMethod::Exact : ColourMethod::Quantised;
  if (method != ColourMethod::Quantised) return false;
  if (!quantise(s.attr, s.wholeHistogram, s.dithering, s.whole)) {
    error = "the colour quantiser failed";
    return false;
  }
  s.scenePalettes.resize(s.sceneStarts.size());
  s.wholeErrors.assign(s.sceneStarts.size(), 0);
  s.sceneErrors.assign(s.sceneStarts.size(), 0);
  s.ownPalette.assign(s.sceneStarts.size(), false);
  return needsJudging();
}

bool ColourChooser::needsJudging() const {
  return method == ColourMethod::Quantised && state->sceneStarts.size() > 1;
}

void ColourChooser::endJudging() {
  State& s = *state;
  // Worth a palette change when it takes a fifth or more off the error.
  for (size_t i = 0; i < s.sceneStarts.size(); ++i) s.ownPalette[i] = s.sceneErrors[i] < 0.8 * s.wholeErrors[i];
  s.scene = 0;
}

bool ColourChooser::colour(const VideoPicture& p, size_t index, FliPicture& out, std::string& error) {
  State& s = *state;
  switch (method) {
    case ColourMethod::Indexed:
      // Indices and palettes as they came, so an animation read back is encoded as it was.
      out.pixels = p.indices;
      for (int i = 0; i < 768; ++i) out.palette[i] = sixBits(p.palette[i]);
      return true;
    case ColourMethod::Exact: {
      out.palette = s.exactPalette;
      out.pixels.resize(FliPixels);
      uint32_t last = UINT32_MAX;
      uint8_t lastIndex = 0;
      for (size_t i = 0; i < FliPixels; ++i) {
        uint32_t c = rgbAt(p.rgba.data() + 4 * i);
        if (c != last) {
          auto found = s.index.find(c);
          if (found == s.index.end()) {
            error = "a picture changed between two readings of the input";
            return false;
          }
          last = c;
          lastIndex = found->second;
        }
        out.pixels[i] = lastIndex;
      }
      return true;
    }
    case ColourMethod::Quantised: break;
  }
  size_t scene = s.sceneOf(index);
  double e;
  Palette& palette = s.sceneStarts.size() > 1 && s.ownPalette[scene] ? s.scenePalettes[scene] : s.whole;
  if (!remap(s.attr, palette, p, out, e)) {
    error = "the colour quantiser failed";
    return false;
  }
  return true;
}

unsigned ColourChooser::batchSize() const {
  // Remapping is the slowest step of a video's later readings: a few threads share it, the
  // rest of the machine making the frame records meanwhile.
  return method == ColourMethod::Quantised ? 2 * remapThreads() : 1;
}

bool ColourChooser::judgeBatch(const std::vector<VideoPicture>& pictures, const std::vector<size_t>& indices,
                               size_t count, int round, std::string& error) {
  State& s = *state;
  unsigned threads = unsigned(std::min<size_t>(remapThreads(), count));
  std::vector<Palette*> palettes(count);
  bool ok = true;
  for (size_t i = 0; ok && i < count; ++i) {
    size_t index = indices[i], scene = s.sceneOf(index);
    if (round == 0) {
      // Each scene's own palette from its histogram, made once its last picture is in.
      ok = addToHistogram(s.attr, s.sceneHistogram, pictures[i]);
      bool last = scene + 1 < s.sceneStarts.size() ? index + 1 == s.sceneStarts[scene + 1] : index + 1 == s.pictures;
      if (ok && last) ok = quantise(s.attr, s.sceneHistogram, s.dithering, s.scenePalettes[scene]);
    }
    palettes[i] = round == 0 ? &s.whole : &s.scenePalettes[scene];
    ok = ok && palettes[i]->result && clonePalette(s.attr, *palettes[i], threads, s.dithering);
  }
  std::vector<double> errors(count);
  if (s.judged.size() < count) s.judged.resize(count);
  ok = ok && remapSideBySide(pictures, palettes, count, threads, s.judged, &errors);
  for (size_t i = 0; ok && i < count; ++i) {
    size_t scene = s.sceneOf(indices[i]);
    (round == 0 ? s.wholeErrors : s.sceneErrors)[scene] += errors[i];
  }
  if (!ok) error = "the colour quantiser failed";
  return ok;
}

bool ColourChooser::colourBatch(const std::vector<VideoPicture>& pictures, const std::vector<size_t>& indices,
                                size_t count, std::vector<FliPicture>& out, std::string& error) {
  State& s = *state;
  if (out.size() < count) out.resize(count);
  if (method != ColourMethod::Quantised || count == 1) {
    for (size_t i = 0; i < count; ++i)
      if (!colour(pictures[i], indices[i], out[i], error)) return false;
    return true;
  }
  unsigned threads = unsigned(std::min<size_t>(remapThreads(), count));
  std::vector<Palette*> palettes(count);
  for (size_t i = 0; i < count; ++i) {
    size_t scene = s.sceneOf(indices[i]);
    palettes[i] = s.sceneStarts.size() > 1 && s.ownPalette[scene] ? &s.scenePalettes[scene] : &s.whole;
    if (!clonePalette(s.attr, *palettes[i], threads, s.dithering)) {
      // Not the same palette again: one picture at a time through the palette itself.
      for (size_t j = 0; j < count; ++j)
        if (!colour(pictures[j], indices[j], out[j], error)) return false;
      return true;
    }
  }
  if (!remapSideBySide(pictures, palettes, count, threads, out, nullptr)) {
    error = "the colour quantiser failed";
    return false;
  }
  return true;
}
