// The player image and the driver image this repository builds, embedded in the editor
// when it is built (the source is generated from the two images).
#pragma once
#include "builder/build_presentation.h"

extern const CarriedBlock carriedImages;
