// Code page 437, the character set of the PC text screen, and the host's Unicode text.
// The screen buffer holds CP437 bytes; the terminal shows Unicode and host file names
// are UTF-8, so both directions are needed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The Unicode character that shows CP437 byte `c` on screen. 0x00 shows as a space, the
// control range 0x01-0x1F and 0x7F as the glyphs the PC's character generator draws.
char32_t cp437ToUnicode(uint8_t c);

// The CP437 byte for Unicode character `u`, or -1 when the code page has no form of it.
// Control characters (U+0000-U+001F, U+007F) have none: the glyphs in that range stand
// for their own Unicode symbols (U+263A for 0x01 and so on), not for the controls.
int unicodeToCp437(char32_t u);

// Converts the zero-terminated UTF-8 text `utf8` to CP437 bytes in `out`, zero-terminated,
// for showing host names on the text screen. A character without a CP437 form becomes '?',
// and so does every malformed UTF-8 sequence (one '?' per maximal bad subsequence).
// Stops when `out` is full (capacity includes the terminator). Returns the number of
// bytes written before the terminator.
size_t utf8ToCp437(const char* utf8, char* out, size_t capacity);

// Converts the zero-terminated CP437 text `cp437` to UTF-8 in `out`, zero-terminated,
// stopping before a character that would not fit whole. Returns the bytes written before
// the terminator.
size_t cp437ToUtf8(const char* cp437, char* out, size_t capacity);

// Decodes one UTF-8 character at `text` (at most `available` bytes). Returns the bytes it
// spans (at least 1 when available > 0) and sets `*u`, or sets `*u` to -1 for a malformed
// sequence, which then spans its maximal bad prefix.
size_t decodeUtf8(const char* text, size_t available, int32_t* u);

// The same conversions for whole texts of any length.
std::string utf8ToCp437(const std::string& utf8);
std::string cp437ToUtf8(const std::string& cp437);
