// What the editor asks of DOS and the PC beyond the text screen: console key input,
// the speaker and program exit. The terminal front end and the tests plug their own
// functions in here.
#pragma once
#include <cstdint>

struct HostHooks {
  // The next key byte (extended keys as 0, then the scan code), or -1 when `wait` is
  // false and no key is waiting.
  int (*nextKey)(bool wait);
  // A tone of `hz` for `ms` milliseconds; blocks for the duration.
  void (*tone)(uint16_t hz, uint16_t ms);
  // Ends the program; must not return.
  void (*exit)(int code);
};

extern HostHooks hostHooks;

// DOS function 07h: one key byte, no echo, no Ctrl+C check.
uint8_t dosReadKey();
// DOS function 0Bh: whether a key byte is waiting.
bool dosKeyWaiting();
// Reads and drops every key byte already waiting.
void flushKeys();
void speakerTone(uint16_t hz, uint16_t ms);
// A text for standard output once the program has ended and the terminal is back.
void setExitMessage(const char* text);
const char* exitMessage();
[[noreturn]] void programExit(int code);
