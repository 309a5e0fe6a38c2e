// Enter on the table: choose the instruction of the current row, its file and count.
#pragma once
#include <string>

// The InstructionCode chosen (2 to 5), or -1 after Esc.
int commandMenu();
void enterInstruction();

// How a picked path is kept in a row's 80-byte field: as it is when it fits, else
// relative to the current directory; empty when neither fits, since a cut path would
// name another file.
std::string pathForRow(const std::string& fullPath);
