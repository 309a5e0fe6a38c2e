// What the libFuzzer targets share: a failed check aborts, which the fuzzer reports with
// the input that caused it, and an input becomes a file the host machine can open.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// The checks themselves need no coverage feedback; left instrumented they take most of
// each run.
#define UNGUIDED __attribute__((no_sanitize("coverage")))

inline void require(bool condition) {
  if (!condition) std::abort();
}

// A file in memory holding `front` and then `data`, by a path DOS could hold (under 128
// characters); the same file for every input.
inline std::string fuzzFile(const uint8_t* front, size_t frontSize, const uint8_t* data, size_t size) {
  static int fd = memfd_create("clipshow_fuzz", 0);
  require(fd >= 0);
  require(ftruncate(fd, 0) == 0);
  require(frontSize == 0 || pwrite(fd, front, frontSize, 0) == ssize_t(frontSize));
  require(size == 0 || pwrite(fd, data, size, off_t(frontSize)) == ssize_t(size));
  return "/proc/self/fd/" + std::to_string(fd);
}
