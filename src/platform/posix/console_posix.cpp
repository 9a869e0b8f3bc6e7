// The keyboard on Linux: standard input in raw mode when it is a terminal.
#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zrt::plat {

namespace {

// The mode a raw read replaced, kept statically so that a signal handler can put it back.
struct termios g_saved;
std::atomic<bool> g_raw{false};

// Raw: no line editing and no echo; control-C still interrupts.
bool enter_raw() {
  if (!::isatty(0) || ::tcgetattr(0, &g_saved) != 0) return false;
  struct termios raw = g_saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_raw.store(true);
  if (::tcsetattr(0, TCSANOW, &raw) != 0) {
    g_raw.store(false);
    return false;
  }
  return true;
}

}  // namespace

void restore_console_mode() {
  if (g_raw.exchange(false)) ::tcsetattr(0, TCSANOW, &g_saved);
}

int console_getch() {
  const bool raw = enter_raw();
  unsigned char c = 0;
  ssize_t r;
  do {
    r = ::read(0, &c, 1);
  } while (r < 0 && errno == EINTR);
  if (raw) restore_console_mode();
  return r == 1 ? c : -1;
}

bool console_kbhit() {
  const bool raw = enter_raw();
  struct pollfd p = {0, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (raw) restore_console_mode();
  return r == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace zrt::plat
