// The keyboard on Windows: the C runtime's console routines.
#include "platform/console.h"

#include <conio.h>

namespace zrt::plat {

int console_getch() { return _getch(); }

bool console_kbhit() { return _kbhit() != 0; }

// _getch leaves the console mode as it found it.
void restore_console_mode() {}

}  // namespace zrt::plat
