// The status line's texts: after every command that sounds a tone, what it did in words
// and, for a failure, what and where. Rows are numbered from 1, as the user counts them
// on the screen. Every text goes through statusLine (console/console.h).
#pragma once
#include <stdint.h>

#include "builder/build_presentation.h"
#include "console/console.h"
#include "editor/dialogs.h"

// `format` with `name` for its first %s and `rest` (no % in it) for a second, into `text`
// (ScreenColumns bytes): the name shortened from the left, keeping its last 8 characters,
// until the whole fits the line; cut where even that does not.
void fitWithName(char* text, const char* format, const char* name, const char* rest = "");

void statusRefusedCharacter(FieldKind kind, uint8_t c);
void statusNothingToErase();
void statusFieldFull(FieldKind kind, int maxLength);
void statusCountRefused(const char* text);
void statusPathTooLong();

void statusSaved(const char* name);
void statusSaveFailed(const char* name, int error);
void statusLoaded(const char* name, int rows);
void statusLoadDamaged(const char* name, int rows);
void statusLoadFailed(const char* name, int error);
// A file whose folder takes no new file: the one it would be replaced by.
void statusCannotReplace(const char* name);

// A build that wrote its file (`name`, as the machine spells it), with the first of its
// warnings and how many there are; `preview` for F5's, whose file the user never sees.
void statusBuilt(const char* name, const ScriptTable& table, bool preview);
// Every failure of writePresentation but NoMemory, which ends the editor.
void statusBuildFailed(BuildStatus status, const char* name, const ScriptTable& table, int failedRow,
                       int error, bool preview);
// A build refused before anything was written: its output is the script last saved or loaded.
void statusOutputIsScript(const char* name);

// F4's: whether the presentation now plays every sound to its end.
void statusWholeSounds(bool on);

void statusPreviewRunning();
void statusPreviewFailed(PreviewResult result, const char* detail);
