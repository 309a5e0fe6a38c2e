// The player's way in and its orderly way out.
#pragma once

// The player's main program, given the path DOS started it from. Opens its own file,
// reads where the payload lies and the fade bytes, fades the text screen away and back
// cleared, sets mode 0x13, sets up the sound and runs the script. A file that is no
// presentation (it does not open, has no image length or no header behind the driver)
// ends the program at once with exit code 1, the screen untouched. Does not return.
[[noreturn]] void StartPresentation(const char* programPath);

// The end fade's first half on the last picture, the sound shut down, the video mode of
// the start restored, the second half on the text screen, exit code 1.
[[noreturn]] void EndPresentation();
