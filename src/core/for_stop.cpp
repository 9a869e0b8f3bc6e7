// Ending the program: STOP, ERROR STOP, ABORT, EXIT, the end of the main program, and the
// version text.
#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "core/termination.h"
#include "core/unit_layer.h"
#include "platform/platform.h"
#include "zorbelrt/termination.h"

extern "C" {
std::uint32_t for__stop_started = 0;
}

namespace {

char g_stop_text[64] = "Stop - Program terminated.";
char g_return_code_text[64] = "Return code ";

// The exit status chosen by the first way out that reached the process exit.
std::uint32_t g_ending = 0;
std::int32_t g_ending_status = 0;
// The first of STOP, ERROR STOP, ABORT and EXIT under way: its kind and status.
bool g_way_out = false;
std::uint32_t g_first_kind = 0;
std::int32_t g_first_code = 0;
std::int32_t g_first_status = 0;

// A second way out reached while the first is still running (from a message handler or
// the coarray hook): the first's end-of-run processing is completed and the process ends
// with the first's status.  Inside the process exit, that processing has run.
[[noreturn]] void second_way_out() {
  if (g_ending) zrt::plat::quick_exit_process(g_ending_status);
  zrt::complete_end_of_run(g_first_kind, g_first_code);
  zrt::exit_run(g_first_status);
}

void first_way_out(std::uint32_t kind, std::int32_t code, std::int32_t status) {
  g_way_out = true;
  g_first_kind = kind;
  g_first_code = code;
  g_first_status = status;
}

constexpr std::uint64_t flag_status_returned = 1ull << 0;
constexpr std::uint64_t flag_compat = 1ull << 27;
constexpr std::uint64_t flag_upper_valid = 1ull << 31;
constexpr std::uint64_t flag_ieee_report = 1ull << 38;

// The version-scanning prefix stays in the image but is never handed out.
const char k_version[] = "@(#)Ostra Fortran RTL Core Library\tV1.0-000\tDec 22 2026";
constexpr std::size_t k_version_prefix = 4;

// Refills a 64-byte text area from the catalog (translated when a message library is in
// use): at most 63 characters and a NUL.
void refill(char* area, std::uint32_t number) {
  const char* t = for__get_msg(number, 0);
  if (!t) return;
  std::size_t n = std::strlen(t);
  if (n > 63) n = 63;
  std::memmove(area, t, n);
  area[n] = '\0';
}

}  // namespace

namespace zrt {
void exit_run(std::int32_t status) {
  if (g_ending) zrt::plat::quick_exit_process(g_ending_status);
  g_ending = 1;
  g_ending_status = status;
  zrt::plat::exit_process(status);
}
}  // namespace zrt

namespace {
[[noreturn]] void end_process(std::int32_t status) { zrt::exit_run(status); }
}  // namespace

extern "C" {

int32_t for_error_stop_core(uint32_t kind, const char* text, int32_t length, uint64_t flags,
                            int32_t code, int32_t code_present) {
  const std::int32_t status = code_present ? code : 0;
  // A later STOP (from a final procedure, an atexit routine, a message handler) keeps the
  // first one's status.
  if (for__stop_started || g_way_out || g_ending) second_way_out();
  for__stop_started = 1;
  first_way_out(kind, status, status);

  if ((flags & flag_upper_valid) && (flags & flag_ieee_report)) {
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    if (raised & FE_DIVBYZERO) for__issue_diagnostic(525, 0);
    if (raised & FE_INVALID) for__issue_diagnostic(526, 0);
    if (raised & FE_OVERFLOW) for__issue_diagnostic(527, 0);
    if (raised & FE_UNDERFLOW) for__issue_diagnostic(528, 0);
  }

  const bool compat = (flags & flag_compat) != 0;
  const std::size_t len = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (len > 0 || compat) {
    const char* first = text;
    std::size_t first_len = len;
    const char* second = nullptr;
    std::size_t second_len = 0;
    if (len == 0) {
      refill(g_stop_text, 521);
      first = g_stop_text;
      first_len = std::strlen(g_stop_text);
    }
    if (compat && code_present) {
      refill(g_return_code_text, 522);
      second = text;
      second_len = len;
      first = g_return_code_text;
      first_len = std::strlen(g_return_code_text);
    }
    const zrt::stop_message m = {
        .unit = compat ? 6 : 0,
        .first = first,
        .first_len = first_len,
        .second = second,
        .second_len = second_len,
        .flags = flags,
        .box_caption = code == 134 && code_present == 1 ? "ABORT" : "STOP message"};
    std::int32_t returned = 0;
    if (zrt::unit_layer_entries.write_stop_message(m, &returned)) return returned;
  }
  for__exit_handler(kind, status);
  end_process(status);
}

void for_stop(const char* text, int32_t length) { for_error_stop_core(0, text, length, 0, 0, 0); }

int32_t for_stop_core(const char* text, int32_t length, uint64_t flags, int32_t code,
                      int32_t code_present) {
  return for_error_stop_core(0, text, length, flags, code, code_present);
}

int32_t for_error_stop(const char* text, int32_t length, uint64_t flags, int32_t code,
                       int32_t code_present) {
  for_error_stop_core(1, text, length, flags, code_present ? code : 128, 1);
  return -1;
}

void for_abort(const char* text, int32_t length) {
  for_error_stop_core(0, text, length, 0, 134, 1);
}

void for_exit(const int32_t* status) {
  const std::int32_t s = status ? *status : 0;
  if (g_way_out || g_ending) second_way_out();
  first_way_out(0, 0, s);
  for__exit_handler(0, 0);
  end_process(s);
}

int32_t for_rtl_finish_(void) {
  for__unload_msg_library();
  return for__exit_handler(0, 0);
}

int32_t for_zorbel_version(char* buffer, int32_t length) {
  if (!buffer || length <= 0) return 1;
  const std::size_t cap = static_cast<std::size_t>(length);
  std::memset(buffer, ' ', cap);
  const char* v = k_version + k_version_prefix;
  const std::size_t n = std::strlen(v);
  std::memcpy(buffer, v, n < cap ? n : cap);
  return 1;
}

int32_t for_active_processes(void) { return 1; }

int32_t for_lt_eq(void) { return 0; }
int32_t for_lt_ne(void) __attribute__((alias("for_lt_eq")));

}  // extern "C"
