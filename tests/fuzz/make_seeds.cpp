// Writes the fuzz targets' seed corpora, made here from the same builders the tests use:
// FLI frame records, presentations' headers and records, VOC data blocks of every kind, and
// whole VOC and FLI files; the real files of the fixtures folder join them when it is there.
//   fuzz_seeds OUTPUT_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/fli.h"
#include "presentation/presentation.h"
#include "tests/support/presentation_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t FliHeaderBytes = 128;
constexpr size_t VocHeaderBytes = 26;
constexpr uint8_t Tc10k = 156, Tc1M = 255;

bool put(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

Bytes u16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes u32(uint32_t v) { return u16(uint16_t(v)) + u16(uint16_t(v >> 16)); }
Bytes after(const Bytes& file, size_t header) {
  return file.size() > header ? Bytes(file.begin() + long(header), file.end()) : Bytes{};
}

Bytes lineDelta() {
  Bytes delta;
  appendU16(delta, 3);  // from line 3
  appendU16(delta, 2);  // two lines
  return delta + Bytes{2, 5, 3, 1, 2, 3, 0xFE, 9} + Bytes{1, 0, 0xFF, 7};
}

Bytes byteRun() {
  Bytes run;
  for (int line = 0; line < 4; ++line) run = run + Bytes{2, 0x90, 4, 0x02, 8, 9};
  return run;
}

Bytes colours() { return Bytes{1, 0, 0, 3, 63, 0, 0, 0, 63, 0, 0, 0, 63}; }

std::vector<std::pair<std::string, Bytes>> fliSeeds() {
  return {{"counting", after(countingFli(5, 7), FliHeaderBytes)},
          {"every_chunk",
           frame({chunk(ChunkColourMap, colours()), chunk(ChunkBlack, {}), chunk(ChunkLineDelta, lineDelta()), chunk(ChunkByteRun, byteRun()),
                  chunk(ChunkCopy, Bytes(64000, 4)), chunk(4, Bytes{1, 0, 2, 2, 1, 2, 3, 4, 5, 6})}) +
               frame({chunk(ChunkLineDelta, lineDelta())})},
          {"odd_sizes", frameWith(40, FrameMagic, 3, chunkSized(100, ChunkLineDelta, lineDelta())) + frame({})}};
}

std::vector<std::pair<std::string, Bytes>> vocSeeds() {
  const Bytes tone = rampSamples(300, 7);
  Bytes empty;
  for (int i = 0; i < 200; ++i) empty = empty + vocBlock(5, {});
  return {
      {"tone", vocSound(Tc10k, tone) + vocBlock(2, tone) + vocEnd()},
      {"markers_silence", vocBlock(4, u16(7)) + vocSound(Tc10k, tone) + vocBlock(3, u16(40) + Bytes{Tc10k}) +
                              vocBlock(4, u16(0)) + vocBlock(5, {'h', 'i', 0}) + vocSound(Tc1M, tone) +
                              vocEnd()},
      {"repeats", vocBlock(6, u16(3)) + vocSound(Tc10k, tone) + vocBlock(7, {}) + vocBlock(6, u16(0xFFFF)) +
                      vocBlock(4, u16(5)) + vocBlock(7, {}) + vocEnd()},
      {"nested", vocBlock(6, u16(2)) + vocSound(Tc10k, {1, 2}) + vocBlock(6, u16(1)) + vocSound(Tc1M, {3}) +
                     vocBlock(7, {}) + vocSound(Tc10k, {4}) + vocBlock(7, {}) + vocEnd()},
      {"loop_states", vocSound(Tc10k, tone) + vocBlock(6, u16(9)) + vocBlock(2, {5, 6}) +
                          vocBlock(8, u16(0x9C00) + Bytes{0, 0}) + vocBlock(1, {0, 0, 7}) +
                          vocBlock(1, {Tc10k, 1, 9}) + vocBlock(8, u16(0xD200) + Bytes{0, 1}) +
                          vocBlock(7, {}) + vocEnd()},
      {"formats", vocBlock(8, u16(0xA300) + Bytes{0, 1}) + vocSound(0, tone) +
                      vocBlock(9, u32(11025) + Bytes{8, 2, 0, 0} + u32(0) + tone) +
                      vocBlock(9, u32(22050) + Bytes{16, 1, 4, 0} + u32(0) + tone) +
                      vocBlock(9, u32(8000) + Bytes{8, 1, 0, 0} + u32(0) + tone) + vocSound(Tc10k, Bytes{}) +
                      vocBlock(1, {Tc10k, 2, 1, 1}) + vocEnd()},
      {"spin", vocBlock(6, u16(0xFFFF)) + empty + vocSound(Tc1M, {200}) + vocBlock(7, {}) + vocEnd()},
      {"cut", vocSound(Tc10k, tone) + Bytes{1, 0xFF, 0xFF, 0x7F, Tc10k, 0, 1, 2, 3}},
  };
}

// Whole VOC and FLI files, as the build and the editor inspect them.
std::vector<std::pair<std::string, Bytes>> mediaInfoSeeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (const auto& [name, blocks] : vocSeeds()) seeds.push_back({name + ".voc", vocFile({blocks})});
  seeds.push_back({"counting.fli", countingFli(5, 7)});
  seeds.push_back({"long_stated.fli", countingFli(-2, 3)});
  // A frame whose size field asks for 707 MB.
  Bytes huge = countingFli(5, 7);
  const Bytes size = u32(0x2A2A2A2A);
  std::copy(size.begin(), size.end(), huge.begin() + long(FliHeaderBytes));
  seeds.push_back({"huge_frame.fli", huge});
  return seeds;
}

std::vector<std::pair<std::string, Bytes>> presentationSeeds() {
  const Bytes voc = vocFile({vocSound(Tc10k, rampSamples(2000)), vocEnd()});
  const Bytes looped = vocFile({vocBlock(6, u16(0xFFFF)), vocSound(Tc1M, {9, 8}), vocBlock(7, {}), vocEnd()});
  std::vector<std::pair<std::string, Presentation>> made;
  Presentation p;
  p.records = {soundRecord(voc), opRecord(OpWaitSound)};
  made.push_back({"sound_wait", p});
  p = Presentation{};
  p.fadeIn = 1;
  p.fadeOut = 2;
  p.records = {soundRecord(looped), animationRecord(countingFli(6, 3), 2), opRecord(OpStopSound),
               opRecord(OpWaitSound)};
  made.push_back({"fades_animation_stop", p});
  p = Presentation{};
  p.fadeOut = 1;
  p.records = {animationRecord(countingFli(3, 0), 255), soundRecord(voc), soundRecord(voc),
               recordHeader(OpPlayAnimation, 900, 1)};
  made.push_back({"replaced_and_cut", p});
  std::vector<std::pair<std::string, Bytes>> seeds;
  const size_t front = TestImageLength + DriverImageLength;
  for (const auto& [name, presentation] : made) seeds.push_back({name, after(build(presentation), front)});
  // A key at 50 ms, Esc, in the header's reserved bytes.
  Bytes keyed = seeds[1].second;
  keyed[2] = 50;
  keyed[4] = 1;
  seeds.push_back({"keyed", keyed});
  // The same with whole sounds (byte 2's low bit), the key late enough to leave them be, and
  // a sound longer than a loaded one may be.
  p = Presentation{};
  p.records = {soundRecord(vocFile({vocSound(Tc10k, rampSamples(66000)), vocEnd()})),
               animationRecord(countingFli(2, 0), 1), opRecord(OpWaitSound)};
  seeds.push_back({"long_sound", after(build(p), front)});
  for (size_t i = 0, n = seeds.size(); i < n; ++i) {
    Bytes whole = seeds[i].second;
    whole[PresentationFlagsOffset] |= PresentationSoundsWhole;
    if (whole[3] == 0) whole[3] = 0x13;  // the key at 4.9 s
    seeds.push_back({"whole_" + seeds[i].first, whole});
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTPUT_DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  const struct {
    const char* folder;
    std::vector<std::pair<std::string, Bytes>> seeds;
  } corpora[] = {{"fli", fliSeeds()}, {"voice", vocSeeds()}, {"player", presentationSeeds()},
                 {"media_info", mediaInfoSeeds()}};
  for (const auto& corpus : corpora) {
    std::error_code ec;
    fs::remove_all(out / corpus.folder, ec);
    fs::create_directories(out / corpus.folder);
    for (const auto& [name, bytes] : corpus.seeds) {
      // The voice target's first byte says how much is handed over: 0 for all.
      Bytes seed = std::string(corpus.folder) == "voice" ? Bytes{0} + bytes : bytes;
      if (!put(out / corpus.folder, name, seed)) return 1;
    }
  }
  // The real files, where the fixtures are.
  const std::string fixtures = fixturesFolder();
  if (!fixtures.empty()) {
    for (const auto& entry : fs::directory_iterator(fs::path(fixtures) / "fli"))
      put(out / "fli", "fixture_" + entry.path().filename().string(),
          after(readFixture("fli/" + entry.path().filename().string()), FliHeaderBytes));
    for (const auto& entry : fs::directory_iterator(fs::path(fixtures) / "fli"))
      put(out / "media_info", "fixture_" + entry.path().filename().string(),
          readFixture("fli/" + entry.path().filename().string()));
    for (const auto& entry : fs::directory_iterator(fs::path(fixtures) / "voc")) {
      const Bytes voc = readFixture("voc/" + entry.path().filename().string());
      put(out / "media_info", "fixture_" + entry.path().filename().string(), voc);
      put(out / "voice", "fixture_" + entry.path().filename().string(),
          Bytes{0} + after(voc, VocHeaderBytes));
      Presentation p;
      p.records = {soundRecord(voc), opRecord(OpWaitSound)};
      put(out / "player", "fixture_" + entry.path().filename().string(),
          after(build(p), TestImageLength + DriverImageLength));
    }
  }
  std::printf("seeds written to %s\n", out.c_str());
  return 0;
}
