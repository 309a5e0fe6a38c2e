// Drawing table rows over the background: normal and highlighted.
#pragma once
#include <stdint.h>

constexpr int InstructionCellWidth = 18;

// The 18-character display names indexed by code, then a null pointer.
extern const char* const instructionNames[7];
// A code no instruction has shows a blank instruction cell.
const char* instructionName(uint8_t code);
// What the file cell shows of a stored path: base name (8) and extension (4), in code page
// 437, into `cell` (FileCellBytes).
constexpr int FileCellBytes = 13;
void fileCellText(const char* fileName, char* cell);

void drawRowNormal();
void drawRowHighlight();
void redrawVisibleRows();
