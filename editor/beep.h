// The editor's only feedback: tones on the speaker. And the table's text cursor.
#pragma once
#include <cstdint>

void beep(uint16_t hz, uint16_t ms);
void setTextCursor(bool visible);
