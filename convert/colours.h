// 256 colours for the pictures of an animation. Pictures that already have at most 256
// colours keep them exactly; others are quantised by libimagequant, to one palette for the
// whole animation or a new one where the picture changes too much for the old.
//
// The pictures are not kept: they are surveyed as they are read a first time (the whole
// palette's histogram and the cuts), a video of several scenes has each scene's own palette
// made and judged against the whole one in two more readings, and each picture is coloured
// as it is read the last time.
#pragma once
#include <string>
#include <vector>

#include "convert/fli_writer.h"
#include "convert/media_input.h"

enum class ColourMethod { Indexed, Exact, Quantised };

// `dithering` from 0 (none) to 1 (full error diffusion), for quantised pictures.
constexpr float DefaultDithering = 0.5f;

struct ColourChooser {
  struct State;
  State* state;
  ColourMethod method = ColourMethod::Exact;

  explicit ColourChooser(float dithering);
  ~ColourChooser();
  ColourChooser(const ColourChooser&) = delete;
  ColourChooser& operator=(const ColourChooser&) = delete;

  // The first reading: every picture in order, each once.
  bool survey(const VideoPicture& picture, std::string& error);
  // The palettes chosen; true when the scenes must be judged in a reading of their own.
  bool endSurvey(std::string& error);
  bool needsJudging() const;
  // Those readings, rounds 0 and 1: every picture in order again, by its index in the
  // survey, the first `count` of a few at a time (up to batchSize()).
  static constexpr int JudgingRounds = 2;
  bool judgeBatch(const std::vector<VideoPicture>& pictures, const std::vector<size_t>& indices, size_t count,
                  int round, std::string& error);
  void endJudging();
  // The last reading: a picture in the animation's colours.
  bool colour(const VideoPicture& picture, size_t index, FliPicture& out, std::string& error);
  // The same for the first `count` of several pictures at once, side by side; up to
  // batchSize() at a time are worth giving it.
  unsigned batchSize() const;
  bool colourBatch(const std::vector<VideoPicture>& pictures, const std::vector<size_t>& indices, size_t count,
                   std::vector<FliPicture>& out, std::string& error);
};
