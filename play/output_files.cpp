#include "play/output_files.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/little_endian.h"

namespace {

constexpr size_t WavHeaderBytes = 44;

void wavHeader(uint8_t* header, uint32_t dataBytes, uint32_t rate) {
  std::memcpy(header, "RIFF", 4);
  storeU32(header + 4, 36 + dataBytes + (dataBytes & 1));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  storeU32(header + 16, 16);
  storeU16(header + 20, 1);  // PCM
  storeU16(header + 22, 1);  // mono
  storeU32(header + 24, rate);
  storeU32(header + 28, rate);  // bytes a second
  storeU16(header + 32, 1);     // bytes a frame
  storeU16(header + 34, 8);     // bits a sample
  std::memcpy(header + 36, "data", 4);
  storeU32(header + 40, dataBytes);
}

// All of `bytes`, in pieces of at most 1 GiB, which the host's file calls take whole; false
// when any write fell short.
bool writeAll(FileHandle file, const uint8_t* bytes, size_t count) {
  constexpr size_t MostAtOnce = size_t(1) << 30;
  while (count > 0) {
    const size_t piece = count > MostAtOnce ? MostAtOnce : count;
    if (writeFile(file, bytes, FileCount(piece)) != FileResult(piece)) return false;
    bytes += piece;
    count -= piece;
  }
  return true;
}

// Why the file of `path` could not be made or finished.
std::string problem(const std::string& path) {
  const char* reason = fileErrorText(fileRefusalError(path.c_str()));
  return path + (reason ? std::string(": ") + reason : std::string());
}

}  // namespace

bool writePng(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height,
              std::string& why) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;  // frames are many; size matters less than speed
  png_alloc_size_t size = 0;
  std::vector<uint8_t> bytes;
  if (png_image_write_get_memory_size(image, size, 0, rgb, 0, nullptr)) {
    bytes.resize(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb, 0, nullptr)) bytes.clear();
  }
  png_image_free(&image);
  if (bytes.empty()) {
    why = path + ": the picture could not be encoded";
    return false;
  }
  const FileHandle file = createReplacement(path.c_str());
  if (file < 0) {
    why = problem(path);
    return false;
  }
  if (!writeAll(file, bytes.data(), size)) {
    abandonReplacement(file);
    why = path + ": the picture could not be written whole (is the disk full?)";
    return false;
  }
  if (!commitReplacement(file)) {
    why = problem(path);
    return false;
  }
  return true;
}

bool openWav(WavOutput& wav, const std::string& path, std::string& why) {
  wav = WavOutput();
  wav.path = path;
  wav.file = createReplacement(path.c_str());
  if (wav.file < 0) {
    why = problem(path);
    return false;
  }
  uint8_t header[WavHeaderBytes] = {};
  wav.failed = !writeAll(wav.file, header, sizeof header);
  return true;
}

void appendWav(WavOutput& wav, const uint8_t* samples, uint32_t count) {
  if (wav.file < 0 || wav.failed) return;
  if (wav.samples + count > wav.most) {
    count = uint32_t(wav.most - wav.samples);
    wav.full = true;
  }
  if (count && !writeAll(wav.file, samples, count)) wav.failed = true;
  wav.samples += count;
}

bool finishWav(WavOutput& wav, uint32_t rate, std::string& why) {
  if (wav.file < 0) return false;
  uint8_t header[WavHeaderBytes];
  wavHeader(header, uint32_t(wav.samples), rate);
  bool ok = !wav.failed;
  const uint8_t pad = 0;
  if (ok && (wav.samples & 1)) ok = writeAll(wav.file, &pad, 1);
  ok = ok && seekFile(wav.file, 0) && writeAll(wav.file, header, sizeof header);
  if (!ok) {
    abandonReplacement(wav.file);
    wav.file = -1;
    why = wav.path + ": the sound could not be written whole (is the disk full?)";
    return false;
  }
  const bool committed = commitReplacement(wav.file);
  wav.file = -1;
  if (!committed) why = problem(wav.path);
  return committed;
}

void abandonWav(WavOutput& wav) {
  if (wav.file >= 0) abandonReplacement(wav.file);
  wav.file = -1;
}
