// The editor's small interactive pieces: the one-line text field, the file name
// dialog of save and build, the exit question and the one way out.
#pragma once
#include <stdint.h>

// What a field takes: a file name refuses a few characters, a count all but digits.
enum class FieldKind : uint8_t { Name, Count };

// Edits `text` in place at a 1-based screen position; 0 after Enter, 27 after Esc.
// `text` must hold maxLength + 1 bytes.
int lineEntry(char* text, int line, int column, int maxLength, FieldKind kind = FieldKind::Name);

enum class NameDialogKind { Save, Build };
// The name typed (with the kind's extension) or the file picked into `path` (PathBytes);
// false, with `path` empty, when none.
bool fileNameDialog(NameDialogKind kind, char* path);

// Returns only when the user declines to leave.
void confirmExit();
[[noreturn]] void quitEditor();
