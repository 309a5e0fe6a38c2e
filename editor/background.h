// The fixed editor screen: frame, title, the empty "Tabla de Diagramación" and the key
// line, as 4,000 bytes in the layout of the colour text screen.
#pragma once
#include <cstdint>

#include "console/console.h"

extern const uint8_t* const backgroundImage;  // TextScreenBytes long
