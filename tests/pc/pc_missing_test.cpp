// Stands in for the emulated PC's tests when the build found no libunicorn.
#include <gtest/gtest.h>

TEST(EmulatedPc, NeedsUnicorn) {
  GTEST_SKIP() << "libunicorn was not found: apt-get install libunicorn-dev (or ./build.sh test), "
                  "then configure again";
}
