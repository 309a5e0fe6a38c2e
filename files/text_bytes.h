// The C library's memory and text functions, which the 16-bit build has no headers for:
// the compiler's own forms, which call the run-time library where they are not inlined.
// Every core built for both machines takes them from here.
#pragma once
#include <stddef.h>

inline void copyBytes(void* to, const void* from, size_t count) { __builtin_memcpy(to, from, count); }
inline void fillBytes(void* to, int value, size_t count) { __builtin_memset(to, value, count); }
inline size_t textLength(const char* text) { return __builtin_strlen(text); }
inline const char* findChar(const char* text, char c) { return __builtin_strchr(text, c); }
