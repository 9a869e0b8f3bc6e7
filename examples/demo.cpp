// A program that drives the run-time library the way compiled Fortran code does.
#include <cstdio>

#include "zorbelrt/zorbelrt.h"

int main() {
  // The compiled main program starts the run-time with two values of its own.
  for_rtl_init_(0, 0);

  std::printf("== start-up\n");
  std::printf("process start time: %.3f s since 1601-01-01\n", for__process_start_time());
  std::printf("arguments (%d):\n", for__argc);
  for (int i = 0; i < for__argc; ++i) std::printf("  [%d] [%s]\n", i, for__argv[i]);

  std::printf("== environment flags\n");
  const char* flags[] = {"FOR_DISABLE_CONSOLE_CTRL_HANDLER", "FOR_NOERROR_DIALOGS",
                         "FOR_FASTMEM_NORETRY", "FOR_FASTMEM_RETRY_WARN", "FOR_FASTMEM_RETRY"};
  for (const char* f : flags) std::printf("  %-34s %s\n", f, for_check_env_name(f) ? "true" : "false");
  std::printf("FASTMEM policy: %d\n", for_set_fastmem_policy(0));
  std::printf("floating-point word: 0x%X\n", for_get_fpe_());
  std::fflush(stdout);

  const int status = 0;
  for_exit(&status);
}
