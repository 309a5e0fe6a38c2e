#include "play/output_files.h"

#include <png.h>

#include <cstdio>

namespace {

void putU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
  putU16(out, value & 0xFFFF);
  putU16(out, value >> 16);
}

void putText(std::vector<uint8_t>& out, const char* text) {
  for (; *text; ++text) out.push_back(uint8_t(*text));
}

}  // namespace

bool writePng(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;  // frames are many; size matters less than speed
  bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr) != 0;
  png_image_free(&image);
  return written;
}

bool writeWav(const std::string& path, const std::vector<uint8_t>& samples, uint32_t rate) {
  std::vector<uint8_t> header;
  uint32_t dataBytes = uint32_t(samples.size());
  putText(header, "RIFF");
  putU32(header, 36 + dataBytes + (dataBytes & 1));
  putText(header, "WAVE");
  putText(header, "fmt ");
  putU32(header, 16);
  putU16(header, 1);     // PCM
  putU16(header, 1);     // mono
  putU32(header, rate);
  putU32(header, rate);  // bytes a second
  putU16(header, 1);     // bytes a frame
  putU16(header, 8);     // bits a sample
  putText(header, "data");
  putU32(header, dataBytes);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  if (ok && dataBytes) ok = std::fwrite(samples.data(), 1, dataBytes, file) == dataBytes;
  if (ok && (dataBytes & 1)) ok = std::fputc(0, file) != EOF;  // chunks are padded to words
  return std::fclose(file) == 0 && ok;
}
