// Any bytes, read as a run of frame records, must decode without reading or writing
// outside the body and the screen, and give back every block.
#include <cstdint>
#include <string>

#include "platform/host/machine_host.h"
#include "player/fli.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzFile(nullptr, 0, data, size);
  resetHostMachine();
  DosHandle handle = dosOpen(path.c_str());
  require(handle >= 0);
  for (int frame = 0; frame < 64 && ShowNextFrame(handle) == AnimOk; ++frame) {
  }
  dosClose(handle);
  require(hostMachine.blocksInUse == 0 && hostMachine.heapFree == HostHeapDefault);
  return 0;
}
