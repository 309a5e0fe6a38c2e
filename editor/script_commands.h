// Ctrl+G and Ctrl+C: the table saved to and loaded from a .c&d file.
#pragma once
#include "console/console.h"
#include "files/files.h"

// The script last saved or loaded, as the machine spells it; empty before any. The build
// never writes over it.
extern char scriptName[KeptPathBytes];

void saveScript();
void loadScript();

// The table and the fades as they are now count as saved: at start, after a save or a load.
void keepTableAsSaved();
// Whether the table or the fades differ from what the last save or load left (at start,
// the empty table).
bool unsavedChanges();
