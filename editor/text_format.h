// printf's formatting for the editor's texts, which the 16-bit build has no C library for.
#pragma once
#include <stddef.h>

// %s, %c, %d, %u, %ld, %lu and %%, with `-` and a width; the result cut to `size` bytes
// with its terminator. The length the whole text would have.
int formatText(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
