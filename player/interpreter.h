// The walk through the records, from the first to the one that ends the presentation.
#pragma once
#include <stdint.h>

// The op of the record being handled: 0 to 255, or -1 where the file ended.
extern int16_t CurrentOp;

// Seeks to each record in turn, reads its op and hands it to its handler. Returns when the
// presentation is to end: the end record, the final byte, the end of the file, any op
// above 4, or Esc after an animation.
void RunScript();
