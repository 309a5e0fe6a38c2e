/*
 * Forwards the editor's tones and its cursor switch to the platform layer.
 */
#include "editor/beep.h"

#include "platform/host/host.h"
#include "platform/host/text_screen.h"

void beep(uint16_t hz, uint16_t ms) { speakerTone(hz, ms); }

void setTextCursor(bool visible) { setCursorShape(visible ? CursorUnderline : CursorHidden); }
