// Ctrl+G and Ctrl+C: the table saved to and loaded from a .c&d file.
#pragma once

void saveScript();
void loadScript();
