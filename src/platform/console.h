// The keyboard as the console QQ routines read it.
#pragma once

namespace zrt::plat {

// One key, without echo and without waiting for a line end (_getch).  The posix stand-in
// reads standard input in raw mode when it is a terminal and one plain byte otherwise;
// -1 at the end of the input.
int console_getch();
// A keystroke is waiting (_kbhit); never blocks and consumes nothing.
bool console_kbhit();
// Puts the terminal back in the mode it had before a raw read, when one is in progress.
// Safe in a signal handler and at the end of the run.
void restore_console_mode();

}  // namespace zrt::plat
