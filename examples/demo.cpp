// A program that drives the run-time library the way compiled Fortran code does.
#include <cstdio>
#include <cstring>

#include "zorbelrt/zorbelrt.h"

int main(int argc, char** argv) {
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

  // `zorbel_demo severe`: a run-time error as an I/O statement reports it.  The line goes to
  // standard error and the program ends with the message number as its exit status.
  if (argc > 1 && std::strcmp(argv[1], "severe") == 0) {
    std::printf("== severe error\n");
    std::printf("reporting message 24 (end-of-file during read) on unit 10; exit status 24\n");
    std::fflush(stdout);
    for__issue_diagnostic(24, 2, 10, "input.dat");
  }

  // `zorbel_demo errorstop`: ERROR STOP 3 with a text.  The text goes to standard error and
  // the program ends with the stop code as its exit status.
  if (argc > 1 && std::strcmp(argv[1], "errorstop") == 0) {
    std::printf("== ERROR STOP\n");
    std::printf("ERROR STOP 3 with the text [bad input]; exit status 3\n");
    std::fflush(stdout);
    for_error_stop("bad input", 9, 0, 3, 1);
  }

  // `zorbel_demo open`: the program opens a file itself and connects unit 10 to its C
  // descriptor; the platform open takes the descriptor's handle instead of a file name.
  if (argc > 1 && std::strcmp(argv[1], "open") == 0) {
    std::printf("== open on a C descriptor\n");
    const int32_t on = 1;
    __dravik_set_posix_io_flag(&on);
    std::FILE* f = std::fopen("demo_open.txt", "w+");
#ifdef _WIN32
    const int fd = f ? _fileno(f) : -1;
#else
    const int fd = f ? fileno(f) : -1;
#endif
    const char opts[] = "newline = yes, form = formatted";
    std::printf("for_fdopen(descriptor of demo_open.txt, unit 10, [%s]) = %d\n", opts,
                for_fdopen(fd, 10, opts, static_cast<int64_t>(sizeof opts - 1)));
    std::printf("again on the connected unit 10: %d (EBADF)\n", for_fdopen(fd, 10, "", 0));
    std::printf("unit 11 with [STATUS=NEW]: %d (EINVAL)\n", for_fdopen(fd, 11, "STATUS=NEW", 10));
    const int32_t off = 0;
    __dravik_set_posix_io_flag(&off);
    std::printf("unit 11 with the POSIX-I/O flag clear: %d (EBADF)\n", for_fdopen(fd, 11, "", 0));
    std::fflush(stdout);
    // The end of the run closes unit 10 and its descriptor's file with it.
  }

  char version[80];
  for_zorbel_version(version, static_cast<int>(sizeof version));
  int n = static_cast<int>(sizeof version);
  while (n > 0 && version[n - 1] == ' ') --n;
  std::printf("== version\n%.*s\n", n, version);

  // The end of the program: STOP 0 in the compatibility form, written on unit 6.
  std::printf("== STOP 0\n");
  std::fflush(stdout);
  const uint64_t compat = 1ull << 27;
  for_stop_core("0", 1, compat, 0, 1);
}
