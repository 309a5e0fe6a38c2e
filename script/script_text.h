// The script as plain text, for writing by hand, keeping in version control and reading
// in a diff: one row a line, the two fades, comments. It holds exactly the bytes of a
// .c&d, and the .c&d it gives back is the same byte for byte:
//
//   # comment lines and blank lines are skipped
//   names UTF-8            (or CP437: how the .c&d holds the names' characters)
//   fade-in NADA           (NADA, IN or OUT; NADA when the line is left out)
//   fade-out OUT
//   whole-sounds           (every sound plays to its end; left out, the player's usual
//                          first 64,000 bytes of each)
//   sound C:\SHOW\GONG.VOC
//   animation C:\SHOW\INTRO.FLI 3
//   stop
//   wait
//   end
//   empty
//
// A name is the rest of the line, blanks at either end left out, backslashes as they
// are; a name that is empty, has a blank or a quote at its start or a blank at its end,
// or holds a control character is written in quotes, where \\, \" and \xHH (a byte of the
// .c&d) are its escapes. What no editor writes is carried as bytes, after the rows:
//   no-end-byte            the file ends without its end byte 0xFF
//   after-end 41 42 ...    bytes behind the end byte (but for an options trailer of
//                          whole-sounds alone, which is the line above)
//   damaged 07 41 00 ...   the rest of a file the editor cannot show as it is (a code
//                          above 5, a name of more than 79 bytes, a count outside -999 to
//                          9999, an entry cut short, more than 200 rows): its bytes from
//                          there on, the end byte included; without any fade line or
//                          row above, the whole file (its fade bytes are not 0 to 2).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The text of the largest .c&d (ScriptFileSizeLimit), its bytes in hex lines, stays
// below this.
constexpr size_t ScriptTextSizeLimit = size_t(8) << 20;

// Whether `data` is a script's text form: not empty, UTF-8, and without control
// characters other than tab, line feed and carriage return. Every .c&d an editor writes
// begins with a fade byte of 0, 1 or 2, so none is.
bool isScriptText(const uint8_t* data, size_t size);

// The text form of the .c&d bytes `data`, whatever they hold.
std::string scriptToText(const uint8_t* data, size_t size);

struct ScriptTextError {
  int line;             // from 1
  std::string message;  // what was expected there
};

// The .c&d bytes of a text script; false, with the first fault's line and what was
// expected there, when the text is not one.
bool scriptFromText(const std::string& text, std::vector<uint8_t>& bytes, ScriptTextError& error);

// `text` for a message on a terminal: control characters, and bytes that are not UTF-8,
// as \xHH, so that a name from a script cannot move the cursor or change the colours.
std::string printableText(const std::string& text);
