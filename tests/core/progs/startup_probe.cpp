// Prints what start-up made of the process: one argument a line, then the FASTMEM policy.
#include <cstdio>

#include "zorbelrt/zorbelrt.h"

int main() {
  for_rtl_init_(0, 0);
  std::printf("argc=%d\n", for__argc);
  for (int i = 1; i < for__argc; ++i) std::printf("[%s]\n", for__argv[i]);
  std::printf("policy=%d\n", for_set_fastmem_policy(0));
  std::printf("start=%d\n", for__process_start_time() > 1.2e10 ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
