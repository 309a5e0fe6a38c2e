// The fixed editor screen: frame, title, the empty "Tabla de Diagramación" and the key
// line, as 4,000 bytes in the layout of the colour text screen.
#pragma once
#include <stdint.h>

#include "console/console.h"

// The image into `cells` (TextScreenBytes).
void drawBackground(uint8_t* cells);
