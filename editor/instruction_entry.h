// Enter on the table: choose the instruction of the current row, its file and count.
#pragma once
// The InstructionCode chosen (2 to 5), or -1 after Esc.
int commandMenu();
void enterInstruction();

// How a picked path is kept in a row's 80-byte field (`stored`, FileNameSize): as it is
// when it fits, else relative to the current directory; false when neither fits, since a
// cut path would name another file.
bool pathForRow(const char* fullPath, char* stored);
