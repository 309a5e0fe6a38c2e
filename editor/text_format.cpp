// The editor's few printf formats, the same on every machine: the 16-bit build has no C
// library to lend its own.
#include "editor/text_format.h"

#include <stdarg.h>

#include "files/text_bytes.h"

namespace {

// Counts every character but stores only those that leave room for the terminator: with size 4,
// "abcde" stores "abc" and length ends at 5.
struct Output {
  char* out;
  size_t size;
  size_t length;  // of the whole text, cut or not
  void put(char c) {
    // Adding to length instead of subtracting from size keeps a size of 0 from wrapping round.
    if (length + 1 < size) out[length] = c;
    ++length;
  }
};

void putPadded(Output& o, const char* text, size_t n, int width, bool left) {
  // A text wider than the width gets no padding and is not cut.
  const int pad = width > int(n) ? width - int(n) : 0;
  if (!left)
    for (int i = 0; i < pad; ++i) o.put(' ');
  for (size_t i = 0; i < n; ++i) o.put(text[i]);
  if (left)
    for (int i = 0; i < pad; ++i) o.put(' ');
}

}  // namespace

int formatText(char* out, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Output o = {out, size, 0};
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      o.put(*f);
      continue;
    }
    ++f;
    bool left = false;
    if (*f == '-') {
      left = true;
      ++f;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    bool isLong = false;
    if (*f == 'l') {
      isLong = true;
      ++f;
    }
    // Filled from the end backwards; a 64-bit value needs at most 20 digits, or 19 and a sign.
    char digits[24];
    switch (*f) {
      case 's': {
        const char* s = va_arg(arguments, const char*);
        if (!s) s = "(null)";
        putPadded(o, s, textLength(s), width, left);
        break;
      }
      case 'c': {
        const char c = static_cast<char>(va_arg(arguments, int));
        putPadded(o, &c, 1, width, left);
        break;
      }
      case 'd':
      case 'u': {
        // For %u this stays 0 and reads no argument, so the argument is taken once, below, and no
        // sign is added.
        long value = *f == 'd' ? (isLong ? va_arg(arguments, long) : va_arg(arguments, int)) : 0;
        // Negated as unsigned, because the lowest long has no positive counterpart.
        unsigned long magnitude =
            *f == 'u'   ? (isLong ? va_arg(arguments, unsigned long) : va_arg(arguments, unsigned))
            : value < 0 ? 0ul - static_cast<unsigned long>(value)
                        : static_cast<unsigned long>(value);
        size_t n = sizeof digits;
        // Runs at least once, so that 0 gives "0".
        do {
          digits[--n] = static_cast<char>('0' + magnitude % 10);
          magnitude /= 10;
        } while (magnitude);
        if (value < 0) digits[--n] = '-';
        putPadded(o, digits + n, sizeof digits - n, width, left);
        break;
      }
      case '%': o.put('%'); break;
      // The format ended after '%': stepping back lets the loop's ++f land on the terminator and
      // stop there.
      case 0: --f; break;
      default:
        o.put('%');
        o.put(*f);
        break;
    }
  }
  if (size > 0) out[o.length < size ? o.length : size - 1] = 0;
  va_end(arguments);
  return static_cast<int>(o.length);
}
