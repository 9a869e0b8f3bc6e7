// Console QQ routines and the windowed-console stubs.  Every program is a console
// application: the keyboard routines read, and whatever needs a window reports 655.
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/io_error.h"
#include "records/io_stmt.h"
#include "platform/console.h"
#include "platform/open.h"
#include "platform/platform.h"
#include "records/positioning.h"
#include "records/records.h"
#include "units/for_nt_open_proc.h"
#include "units/units.h"
#include "zorbelrt/console.h"
#include "zorbelrt/portlib.h"

using namespace zrt::lub;
namespace rec = zrt::records;

namespace {

constexpr std::uint32_t k_tessera_illegal = 655;
constexpr int k_write_failed = 38;
constexpr int k_line_limit = 127;

void report_tessera() { for__issue_diagnostic(k_tessera_illegal, 0); }

void record_error(std::uint32_t number, std::uint32_t system_error) {
  zrt::store_last_error(number, system_error, 0, 0, 0);
}

bool std_bound(const for_lub* u) { return u->std_handle_kind >= 0 && u->std_handle_kind <= 2; }

// The window of a unit, as FOCUSQQ looks it up: units 0, 5 and 6 are connected by default
// first.  No unit has a window: -1, or what the error exit returns when the connection
// fails.
std::int32_t unit_window(std::int32_t unit) {
  for_iocb iocb{};
  for_lub* u = nullptr;
  if (for__acquire_lub(unit, &u, &iocb, for_kind_query) != 0 || !u) return -1;
  if (!(u->conn_flags & conn_connected)) {
    if (unit != 0 && unit != 5 && unit != 6) {
      rec::release(u);
      return -1;
    }
    // The failure is reported: no ERR= and no IOMSG= of an earlier statement count here.
    u->return_flags &= static_cast<std::uint8_t>(~(ret_err | ret_end | ret_eor));
    u->stmt->iomsg = nullptr;
    u->stmt->iomsg_length = 0;
    if (const int r = for__open_default_unit(u, 1, 4, 1)) return for__stmt_error(u, 2, r, r);
  }
  if (std_bound(u)) (void)for__tessera_stub_m1_i4();
  rec::release(u);
  return -1;
}

}  // namespace

extern "C" {

std::int32_t for__tessera_mode = 0;

std::int64_t for__tessera_stub_m1() {
  report_tessera();
  return -1;
}
std::int32_t for__tessera_stub_m1_i4() {
  report_tessera();
  return -1;
}
std::int32_t for__tessera_stub_0() {
  report_tessera();
  return 0;
}
// The diagnostic routine returns nothing: both give 0 once a handler lets the program go on.
std::int32_t for__tessera_stub() {
  report_tessera();
  return 0;
}
std::int32_t for__tessera_stub_tail() {
  report_tessera();
  return 0;
}

std::int32_t for__prepare_console_input() {
  for_iocb iocb{};
  for_lub* u = nullptr;
  if (const int r = for__acquire_lub(5, &u, &iocb, for_kind_flush); r != 0 || !u) {
    record_error(static_cast<std::uint32_t>(r != 0 ? r : zrt::err::insufficient_memory), 0);
    return -1;
  }
  u->return_flags |= ret_err;
  auto leave = [&](std::uint32_t number, std::uint32_t system_error) {
    record_error(number, system_error);
    u->return_flags &= static_cast<std::uint8_t>(~ret_err);
    rec::release(u);
    return -1;
  };
  if (!(u->conn_flags & conn_connected)) {
    if (const int r = for__open_default_unit(u, 1, 1, 1)) {
      // The open's own number, with the C runtime's error beside it.
      const std::uint32_t e = zrt::plat::crt_errno();
      zrt::units::reset_connection(u, zrt::units::reset_release | zrt::units::reset_close_handle);
      return leave(static_cast<std::uint32_t>(r), e);
    }
  }
  u->record_number = rec::lost_record_number;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  for_shared_file* sf = u->shared_file;
  if ((u->open_flags & open_formatted) && sf) {
    // A line whose advance the output side still owes ends before the key is read.
    if (sf->marks[sf_line_owed]) {
      for_lub* w = sf->line_unit ? sf->line_unit : u;
      if (for__write_output(w, "\n", 1) < 0) {
        u->os_error = zrt::plat::last_error();
        return leave(k_write_failed, 0);
      }
    }
    sf->marks[sf_line_owed] = sf->marks[sf_line_open] = sf->marks[sf_prompt_shown] = 0;
  }
  u->return_flags &= static_cast<std::uint8_t>(~ret_err);
  return rec::release(u) == 0 ? 0 : -1;
}

void GETCHARQQ(char* result) {
  (void)for__prepare_console_input();
  const int c = zrt::plat::console_getch();
  // The end of a redirected input gives NUL.
  if (result) *result = c < 0 ? '\0' : static_cast<char>(c & 0xFF);
}

std::int32_t PEEKCHARQQ() { return zrt::plat::console_kbhit() ? 1 : 0; }

std::int32_t GETSTRQQ(char* buffer, std::int32_t length) {
  const std::int32_t limit = length < k_line_limit ? length : k_line_limit;
  char line[k_line_limit];
  std::int32_t count = 0;
  // The limit is tested before a byte is read, so the rest of a long line stays unread.
  while (count < limit) {
    const std::int32_t c = __dravik_d_readchar(5);
    if (c < 0 || c == '\n') break;
    line[count++] = static_cast<char>(c);
  }
  if (buffer && length > 0) {
    std::memcpy(buffer, line, static_cast<std::size_t>(count));
    std::memset(buffer + count, ' ', static_cast<std::size_t>(length - count));
  }
  return count;
}

std::int32_t FOCUSQQ(const std::int32_t* unit) {
  if (!for__tessera_mode) report_tessera();
  return unit ? unit_window(*unit) : -1;
}

std::int32_t INQFOCUSQQ(std::int32_t*) {
  if (!for__tessera_mode) report_tessera();
  (void)for__tessera_stub_m1_i4();
  return -1;
}

std::int32_t GETHANDLEQQ(const std::int32_t* unit) {
  if (!for__tessera_mode) report_tessera();
  if (unit) (void)unit_window(*unit);
  return -1;
}

std::int32_t GETUNITQQ(const std::int32_t* handle) {
  if (!for__tessera_mode) report_tessera();
  if (!handle) return -1;
  // The handle the frame-window stub gives names unit 0.
  if (*handle == -1) return 0;
  for_lub* cursor = nullptr;
  std::int32_t key = -1;
  for (;;) {
    if (for__next_connected_lub(&cursor, &key, for_kind_query) != 0) return -1;
    if (key == -1 || !cursor) return -1;
    const for_lub* b = cursor;
    if (!(b->conn_flags & conn_connected) || (b->format_flags & fmt_no_handle) ||
        zrt::plat::handle_unusable(b->handle))
      continue;
    if (static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(b->handle)) == *handle)
      return b->unit;
  }
}

std::int32_t GETHWNDQQ(const std::int32_t*) { return 0; }

std::int32_t SETWSIZEQQ(const std::int32_t* unit, const for_wsize_record*) {
  if (!for__tessera_mode) report_tessera();
  if (unit && *unit == FOR_FRAME_WINDOW_UNIT) return for__tessera_stub_0();
  return unit ? unit_window(*unit) : -1;
}

std::int32_t GETWSIZEQQ(const std::int32_t* unit, const std::int32_t* request,
                        for_wsize_record* record) {
  if (!for__tessera_mode) report_tessera();
  if (!unit || !request) return -1;
  const bool frame = *unit == FOR_FRAME_WINDOW_UNIT;
  const std::int32_t q = *request;
  if (q == 1 || q == 2 || ((q == 3 || q == 4) && frame)) {
    if (for__tessera_stub_0() != 0) return -1;
    // The windowed call would have filled the record; a console has no window size.
    if (record) std::memset(record, 0, sizeof *record);
    return 0;
  }
  if (q == 3 || q == 4) return unit_window(*unit);
  return -1;
}

std::int32_t _KJdisplaycursor() { return for__tessera_stub_0(); }

std::int32_t _kj_outtext(const char*, std::int32_t) {
  report_tessera();
  // No unit is a window unit in a console application: nothing to complete or write.
  (void)for__tessera_stub_0();
  return for__tessera_stub_tail();
}

std::int32_t _KJclearscreen() { return for__tessera_stub(); }
std::int32_t _KJscrolltextwindow() { return for__tessera_stub(); }
std::int32_t _kj_gettextposition() { return for__tessera_stub(); }
std::int32_t _kj_settextposition() { return for__tessera_stub_tail(); }

}  // extern "C"
