#include "play/output_files.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t WavHeaderBytes = 44;

void putU16(uint8_t* out, uint32_t value) {
  out[0] = uint8_t(value);
  out[1] = uint8_t(value >> 8);
}

void putU32(uint8_t* out, uint32_t value) {
  putU16(out, value & 0xFFFF);
  putU16(out + 2, value >> 16);
}

void wavHeader(uint8_t* header, uint32_t dataBytes, uint32_t rate) {
  std::memcpy(header, "RIFF", 4);
  putU32(header + 4, 36 + dataBytes + (dataBytes & 1));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  putU32(header + 16, 16);
  putU16(header + 20, 1);  // PCM
  putU16(header + 22, 1);  // mono
  putU32(header + 24, rate);
  putU32(header + 28, rate);  // bytes a second
  putU16(header + 32, 1);     // bytes a frame
  putU16(header + 34, 8);     // bits a sample
  std::memcpy(header + 36, "data", 4);
  putU32(header + 40, dataBytes);
}

}  // namespace

bool writePng(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height, std::string& why) {
  Replacement replacement;
  FILE* stream = openReplacement(path.c_str(), replacement);
  if (!stream) {
    why = replacementProblem();
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;  // frames are many; size matters less than speed
  const bool written = png_image_write_to_stdio(&image, stream, 0, rgb, 0, nullptr) != 0;
  png_image_free(&image);
  if (!written) {
    why = path + ": " + (image.message[0] ? image.message : "the picture could not be written");
    abandonReplacement(replacement, stream);
    return false;
  }
  if (!commitReplacement(replacement, stream)) {
    why = replacementProblem();
    return false;
  }
  return true;
}

bool openWav(WavOutput& wav, const std::string& path, std::string& why) {
  wav = WavOutput{};
  wav.stream = openReplacement(path.c_str(), wav.replacement);
  if (!wav.stream) {
    why = replacementProblem();
    return false;
  }
  uint8_t header[WavHeaderBytes] = {};
  wav.failed = std::fwrite(header, 1, sizeof header, wav.stream) != sizeof header;
  return true;
}

void appendWav(WavOutput& wav, const uint8_t* samples, uint32_t count) {
  if (!wav.stream || wav.failed) return;
  if (count > wav.most - wav.samples) {
    count = uint32_t(wav.most - wav.samples);
    wav.full = true;
  }
  if (count && std::fwrite(samples, 1, count, wav.stream) != count) wav.failed = true;
  wav.samples += count;
}

bool finishWav(WavOutput& wav, uint32_t rate, std::string& why) {
  if (!wav.stream) return false;
  uint8_t header[WavHeaderBytes];
  wavHeader(header, uint32_t(wav.samples), rate);
  bool ok = !wav.failed;
  // Chunks are padded to words.
  if (ok && (wav.samples & 1)) ok = std::fputc(0, wav.stream) != EOF;
  ok = ok && std::fseek(wav.stream, 0, SEEK_SET) == 0 &&
       std::fwrite(header, 1, sizeof header, wav.stream) == sizeof header;
  if (!ok) {
    why = wav.replacement.target + ": the sound could not be written whole (is the disk full?)";
    abandonWav(wav);
    return false;
  }
  const bool committed = commitReplacement(wav.replacement, wav.stream);
  wav.stream = nullptr;
  if (!committed) why = replacementProblem();
  return committed;
}

void abandonWav(WavOutput& wav) {
  if (wav.stream) abandonReplacement(wav.replacement, wav.stream);
  wav.stream = nullptr;
}
