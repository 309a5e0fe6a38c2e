// Enter on the table: choose the instruction of the current row, its file and count.
#pragma once
#include <string>

// The InstructionCode chosen (2 to 5), or -1 after Esc.
int commandMenu();
void enterInstruction();

// How a picked path is kept in a row's 80-byte field: a file inside the current
// directory relative to it, so that the show's folder can be moved or mounted in DOSBox;
// a file elsewhere as it is when it fits, else relative; empty when nothing fits, since
// a cut path would name another file.
std::string pathForRow(const std::string& fullPath);
