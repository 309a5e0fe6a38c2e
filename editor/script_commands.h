// Ctrl+G and Ctrl+C: the table saved to and loaded from a .c&d file.
#pragma once
#include <string>

// The script file last saved or loaded, which a build must not write over; empty before.
extern std::string currentScriptFile;

void saveScript();
void loadScript();
