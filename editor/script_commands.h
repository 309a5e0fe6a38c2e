// Ctrl+G and Ctrl+C: the table saved to and loaded from a .c&d file.
#pragma once
#include "console/console.h"
#include "files/files.h"

// The script last saved or loaded, as the machine spells it; empty before any. The build
// never writes over it.
extern char scriptName[KeptPathBytes];

void saveScript();
void loadScript();
