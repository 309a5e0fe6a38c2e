// A look at a presentation file before it is played, so that clipshow-play can say what is
// wrong with one that is not a presentation or is cut short. The player itself trusts the
// layout and ends quietly on such files.
#pragma once
#include <string>
#include <vector>

enum class PresentationCheck {
  Good,
  NotPresentation,  // cannot be played at all; the player would end at once
  CutShort,         // plays up to where it is cut
};

// `problem` says what is wrong, in a sentence, when the result is not Good; `warnings`
// gets a sentence for each record that will not play as its file says.
PresentationCheck checkPresentation(const std::string& path, std::string& problem,
                                    std::vector<std::string>& warnings);

