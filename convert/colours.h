// 256 colours for the pictures of an animation. Pictures that already have at most 256
// colours keep them exactly; others are quantised by libimagequant, to one palette for the
// whole animation or a new one where the picture changes too much for the old.
#pragma once
#include <string>
#include <vector>

#include "convert/fli_writer.h"
#include "convert/media_input.h"

enum class ColourMethod { Indexed, Exact, Quantised };

struct ColourResult {
  ColourMethod method = ColourMethod::Exact;
  unsigned palettes = 0;  // palettes chosen (1 for one for the whole animation)
};

// `dithering` from 0 (none) to 1 (full error diffusion), for quantised pictures.
constexpr float DefaultDithering = 0.5f;
bool chooseColours(std::vector<VideoPicture>& pictures, float dithering, std::vector<FliPicture>& out,
                   ColourResult& result, std::string& error, ConvertProgress progress);
