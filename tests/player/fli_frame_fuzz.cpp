// libFuzzer target: any bytes, read as a run of frame records, must decode without reading
// or writing outside the body and the screen, and give back every block.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/machine_host.h"
#include "player/fli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("clipshow_fli_fuzz", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  resetHostMachine();
  DosHandle handle = dosOpen(path.c_str());
  if (handle < 0) std::abort();
  for (int frame = 0; frame < 64 && ShowNextFrame(handle) == AnimOk; ++frame) {
  }
  dosClose(handle);
  if (hostMachine.blocksInUse != 0 || hostMachine.heapFree != HostHeapDefault) std::abort();
  return 0;
}
