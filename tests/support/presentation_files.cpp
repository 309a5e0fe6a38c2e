#include "tests/support/presentation_files.h"

#include <fstream>
#include <iterator>

#include "presentation/presentation.h"

Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes failingDriverImage() {
  Bytes image(DriverImageLength, 0);
  const uint8_t code[] = {0xB8, 0x01, 0x00, 0xCB};  // mov ax, 1; retf
  std::copy(std::begin(code), std::end(code), image.begin());
  return image;
}

TestRecord animationRecord(const Bytes& fli, uint8_t repeatCount) {
  return TestRecord{OpPlayAnimation, fli, repeatCount};
}

TestRecord soundRecord(const Bytes& voc) { return TestRecord{OpPlaySound, voc, 0}; }

TestRecord plainRecord(uint8_t op) { return TestRecord{op, {}, 0}; }

Bytes assemblePresentation(const Bytes& playerImage, const Bytes& driverImage, uint8_t fadeIn,
                           uint8_t fadeOut, const std::vector<TestRecord>& records) {
  Bytes file = playerImage;
  file.insert(file.end(), driverImage.begin(), driverImage.end());
  PresentationHeader header = makePresentationHeader(fadeIn, fadeOut);
  const uint8_t* headerBytes = reinterpret_cast<const uint8_t*>(&header);
  file.insert(file.end(), headerBytes, headerBytes + sizeof header);
  for (const TestRecord& record : records) {
    RecordHeader recordHeader = makeRecordHeader(record.op, uint32_t(record.data.size()), record.repeatCount);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&recordHeader);
    file.insert(file.end(), bytes, bytes + sizeof recordHeader);
    if (recordHasData(record.op)) file.insert(file.end(), record.data.begin(), record.data.end());
  }
  file.push_back(OpEnd);
  return file;
}
