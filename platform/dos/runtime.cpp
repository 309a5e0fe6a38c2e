// What the compiler, the player and the editor need of a C run-time library: the memory
// functions that g++ emits calls to for structure copies and clears, a few text
// functions, and argument 0, the program's own path, which DOS leaves behind the
// environment.
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/dos_calls.h"
#include "platform/dos/runtime.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  void* start = to;
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return start;
}

void* memset(void* to, int value, size_t count) {
  void* start = to;
  asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return start;
}

void* memmove(void* to, const void* from, size_t count) {
  uint8_t* t = static_cast<uint8_t*>(to);
  const uint8_t* f = static_cast<const uint8_t*>(from);
  if (t <= f || t >= f + count) return memcpy(to, from, count);
  while (count--) t[count] = f[count];
  return to;
}

int memcmp(const void* a, const void* b, size_t count) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

// The editor's few text functions.
size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

char* strchr(const char* text, int c) {
  for (;; ++text) {
    if (*text == char(c)) return const_cast<char*>(text);
    if (*text == 0) return nullptr;
  }
}

char* strcpy(char* to, const char* from) {
  char* start = to;
  while ((*to++ = *from++) != 0) {
  }
  return start;
}

char* strcat(char* to, const char* from) {
  strcpy(to + strlen(to), from);
  return to;
}

}  // extern "C"

namespace {
constexpr uint16_t PspEnvironment = 0x2C;
// An environment is at most 32 KiB.
constexpr uint16_t EnvironmentLimit = 0x8000;
}  // namespace

bool ProgramPathFromEnvironment(char* path, uint16_t size) {
  if (size == 0) return false;
  path[0] = 0;
  uint16_t environment = farWord(ownSegment(), PspEnvironment);
  if (environment == 0) return false;
  // The variables end with an empty one; a word count (1) and argument 0 follow. An
  // empty environment is that one 0 byte alone.
  uint16_t at = 0;
  if (farByte(environment, 0) == 0) {
    at = 1;
  } else {
    while (at + 1 < EnvironmentLimit &&
           (farByte(environment, at) != 0 || farByte(environment, uint16_t(at + 1)) != 0)) {
      ++at;
    }
    if (at + 1 >= EnvironmentLimit) return false;
    at = uint16_t(at + 2);
  }
  if (farWord(environment, at) == 0) return false;  // DOS before 3.0 keeps no path
  at = uint16_t(at + 2);
  uint16_t length = 0;
  for (;;) {
    if (at >= EnvironmentLimit) return false;
    char c = char(farByte(environment, at++));
    if (c == 0) break;
    // A path that does not fit would open some other file.
    if (length + 1 >= size) {
      path[0] = 0;
      return false;
    }
    path[length++] = c;
  }
  path[length] = 0;
  return length > 0;
}

bool EnvironmentValue(const char* name, char* value, uint16_t size) {
  if (size == 0) return false;
  value[0] = 0;
  const uint16_t environment = farWord(ownSegment(), PspEnvironment);
  if (environment == 0) return false;
  // NAME=value strings one after another, an empty one at the end.
  for (uint16_t at = 0; at < EnvironmentLimit && farByte(environment, at) != 0;) {
    uint16_t n = 0;
    while (name[n] && farByte(environment, uint16_t(at + n)) == uint8_t(name[n])) ++n;
    bool found = name[n] == 0 && farByte(environment, uint16_t(at + n)) == '=';
    at = uint16_t(at + n);
    if (found) ++at;
    uint16_t length = 0;
    for (; at < EnvironmentLimit; ++at) {
      const char c = char(farByte(environment, at));
      if (c == 0) break;
      if (!found) continue;
      if (length + 1 >= size) found = false;
      else value[length++] = c;
    }
    ++at;
    if (found) {
      value[length] = 0;
      return length > 0;
    }
    value[0] = 0;
  }
  return false;
}

void CommandTail(char* text, uint16_t size) {
  if (size == 0) return;
  constexpr uint16_t PspCommandTail = 0x80;
  uint16_t self = ownSegment();
  uint8_t length = farByte(self, PspCommandTail);
  if (length > 126) length = 126;
  uint16_t at = PspCommandTail + 1, end = uint16_t(at + length), out = 0;
  while (at < end && farByte(self, at) == ' ') ++at;
  for (; at < end && out + 1 < size; ++at) {
    char c = char(farByte(self, at));
    if (c == '\r') break;
    text[out++] = c;
  }
  text[out] = 0;
}
