#include "tests/support/made_animation.h"

#include "player/fli.h"
#include "tests/support/fli_builder.h"

std::vector<uint8_t> largeFrameAnimation() {
  Bytes palette;
  appendU16(palette, 1);
  palette.push_back(0);
  palette.push_back(0);  // 256 colours
  for (int i = 0; i < 768; ++i) palette.push_back(uint8_t(i * 5 % 64));
  Bytes picture(320 * 200);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 + i / 320);
  Bytes run;
  for (int line = 0; line < 200; ++line) {
    run.push_back(3);
    for (int packet = 0; packet < 3; ++packet) {
      run.push_back(100);
      run.push_back(uint8_t(line + packet));
    }
  }
  Bytes frames =
      frame({chunk(ChunkColourMap, palette), chunk(ChunkCopy, picture)}) + frame({chunk(ChunkBlack, {})}) + frame({chunk(ChunkByteRun, run)});
  return fliHeader(FliMagic, 3, 1) + frames;
}
