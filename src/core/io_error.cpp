// The I/O error exit: records the error, hands END=, EOR=, ERR= and IOSTAT= their returns,
// fills IOMSG=, tidies the unit, and otherwise reports the error.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "records/records.h"
#include "units/for_aio.h"
#include "units/for_close.h"
#include "units/units.h"

using namespace zrt::lub;

extern "C" {
for_errsns_record for__errsns;
}

namespace {

constexpr std::size_t k_file_text_size = 317;

// Everything the report needs, taken before any cleanup can free or reset the block.
struct snapshot {
  std::int32_t unit;
  char file_text[k_file_text_size];
  char specifier[65];
  char* iomsg;
  std::uint64_t iomsg_length;
};

bool is_conflict(std::int32_t m) { return m == 103 || m == 104; }

void append_cut(char* area, std::size_t size, const char* text) {
  const std::size_t used = std::strlen(area);
  if (used + 1 >= size) return;
  std::size_t n = std::strlen(text);
  if (n > size - 1 - used) n = size - 1 - used;
  std::memcpy(area + used, text, n);
  area[used + n] = '\0';
}

void build_file_text(for_lub* lub, char* area) {
  area[0] = '\0';
  if (!lub->file_name) {
    append_cut(area, k_file_text_size, "\"");
    append_cut(area, k_file_text_size, for__get_msg(513, 0));
    append_cut(area, k_file_text_size, "\"");
    return;
  }
  std::size_t n = std::strlen(lub->file_name);
  if (lub->name_length > 0 && static_cast<std::size_t>(lub->name_length) > n)
    n = static_cast<std::size_t>(lub->name_length);
  if (n > k_file_text_size - 1) n = k_file_text_size - 1;
  std::memcpy(area, lub->file_name, n);
  area[n] = '\0';
  if (lub->stmt_flags & stmt_report_position) {
    lub->stmt_flags &= static_cast<std::uint8_t>(~stmt_report_position);
    char record[32];
    std::snprintf(record, sizeof record, "%" PRId64, lub->record_number - 1);
    const long position =
        (lub->cursor && lub->record_start) ? static_cast<long>(lub->cursor - lub->record_start) : 0;
    append_cut(area, k_file_text_size, for__get_msg(514, 2, record, static_cast<int>(position)));
  }
}

const char* iomsg_text(std::int32_t k, const snapshot& s) {
  if (is_conflict(k))
    return for__get_msg(static_cast<std::uint32_t>(k), 3, s.specifier, s.unit, s.file_text);
  return for__get_msg(static_cast<std::uint32_t>(k), 2, s.unit, s.file_text);
}

void copy_padded(char* dst, std::uint64_t len, const char* text) {
  std::uint64_t n = std::strlen(text);
  if (n > len) n = len;
  std::memcpy(dst, text, n);
  if (n < len) std::memset(dst + n, ' ', len - n);
}

void fill_iomsg(const snapshot& s, std::int32_t k) {
  if (!s.iomsg || s.iomsg_length == 0) return;
  copy_padded(s.iomsg, s.iomsg_length, iomsg_text(k, s));
}

// IOMSG= after a user-defined I/O procedure's error: its own message, wrapped in 127's text.
void fill_iomsg_udio(const snapshot& s, std::int32_t iostat) {
  if (!s.iomsg || s.iomsg_length == 0) return;
  const std::uint64_t L = s.iomsg_length;
  std::uint64_t ulen = L;
  while (ulen > 0 && s.iomsg[ulen - 1] == ' ') --ulen;
  // The fixed part: the text with an empty procedure message.
  const std::size_t fixed = std::strlen(for__get_msg(127, 3, iostat, 0, ""));
  if (fixed + 1 > L) {
    copy_padded(s.iomsg, L, for__get_msg(127, 0));
    return;
  }
  const std::uint64_t room = L - 1 - fixed;
  const std::uint64_t take = ulen < room ? ulen : room;
  // The formatted text lands in the message area, so the variable may be read meanwhile.
  const char* text = for__get_msg(127, 3, iostat, static_cast<int>(take), s.iomsg);
  char copy[256];
  std::snprintf(copy, sizeof copy, "%s", text);
  copy_padded(s.iomsg, L, copy);
  if (take < ulen) {
    const char* note = for__get_msg(129, 0);
    for__write_output(nullptr, note, std::strlen(note));
  }
}

void clear_eof_mark(for_lub* lub, bool set) {
  if (set)
    lub->return_flags |= ret_eof_hit;
  else
    lub->return_flags &= static_cast<std::uint8_t>(~ret_eof_hit);
}

void cleanup(std::int32_t mode, for_lub* lub, std::int32_t unit) {
  switch (mode) {
    case 0:
      break;
    case 1:
      for__release_lub(unit);
      break;
    case 2:
      // The implicit connection made by the statement is taken back.
      zrt::units::reset_connection(lub, zrt::units::reset_release | zrt::units::reset_close_handle);
      for__release_lub(unit);
      break;
    case 3:
      for__close_lub(lub, 1);
      break;
    default:
      for__issue_diagnostic(8, 2, "for_diags_ostra", 2304);
      break;
  }
}

void write_os_line(const char* text) {
  for__redirect_stderr();
  const std::size_t n = std::strlen(text);
  std::fprintf(stderr, "%s: %s%s", for__msg_prefix_word, text,
               (n == 0 || text[n - 1] != '\n') ? "\n" : "");
  std::fflush(stderr);
}

void os_error_line(std::uint32_t code) {
  char text[1024];
  if (zrt::plat::system_message_text(code, text, sizeof text) == 0)
    std::snprintf(text, sizeof text, "%s", for__get_msg(504, 1, static_cast<int>(code)));
  write_os_line(text);
}

// An unfinished line on standard error is ended first, so the report starts a new line.
void end_pending_stderr_line(for_lub* lub, std::int32_t unit) {
  static const std::int32_t k_units[] = {6, -2, 0, -1};
  void* const err = zrt::plat::std_handle(2);
  for (const std::int32_t u : k_units) {
    for_lub* b = nullptr;
    const bool own = (u == unit);
    if (own) {
      b = lub;
    } else if (for__acquire_lub(u, &b, nullptr, for_kind_query) != 0 || !b) {
      continue;
    }
    bool done = false;
    for_shared_file* e = b->shared_file;
    if ((b->conn_flags & conn_connected) && e && (e->marks[0] || e->marks[1]) && b->handle == err) {
      if (for__write_output(b, "\n", 1) < 0) {
        os_error_line(zrt::plat::last_error());
      }
      e->marks[0] = e->marks[1] = 0;
      done = true;
    }
    if (!own) for__release_lub(u);
    if (done) break;
  }
}

}  // namespace

namespace {
// Held for a few stores or one copy of the record, never across a call.
std::atomic<bool> g_errsns_lock{false};

class errsns_hold {
 public:
  errsns_hold() {
    while (g_errsns_lock.exchange(true, std::memory_order_acquire))
      while (g_errsns_lock.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  ~errsns_hold() { g_errsns_lock.store(false, std::memory_order_release); }
  errsns_hold(const errsns_hold&) = delete;
  errsns_hold& operator=(const errsns_hold&) = delete;
};

void record_last_error(std::int32_t iostat, std::uint32_t system_error, std::int32_t unit,
                       const char* specifier = nullptr) {
  zrt::store_last_error(static_cast<std::uint32_t>(iostat), system_error, 0, unit, 0, specifier);
}
}  // namespace

namespace zrt {
void store_last_error(std::uint32_t number, std::uint32_t system_error, std::uint32_t status,
                      std::int32_t unit, std::uint32_t condition, const char* specifier) {
  const errsns_hold hold;
  for__errsns.error_number = number;
  for__errsns.system_error = system_error;
  for__errsns.status = status;
  for__errsns.unit = unit;
  for__errsns.condition = condition;
  if (specifier) {
    std::memset(for__errsns.specifier_name, 0, sizeof for__errsns.specifier_name);
    std::memcpy(for__errsns.specifier_name, specifier,
                strnlen(specifier, sizeof for__errsns.specifier_name));
  }
}

for_errsns_record take_last_error(bool clear) {
  const errsns_hold hold;
  const for_errsns_record r = for__errsns;
  if (clear) {
    for__errsns.error_number = for__errsns.system_error = for__errsns.status = 0;
    for__errsns.unit = 0;
    for__errsns.condition = 0;
  }
  return r;
}
}  // namespace zrt

extern "C" std::int32_t for__io_error(std::int32_t mode, std::int32_t message, std::int32_t iostat,
                                      for_lub* lub) {
  snapshot s;
  s.unit = lub->unit;
  s.iomsg = lub->stmt->iomsg;
  s.iomsg_length = lub->stmt->iomsg_length;
  s.specifier[0] = '\0';
  build_file_text(lub, s.file_text);

  if ((lub->open_flags & open_formatted) && message != 63 && lub->shared_file) {
    lub->shared_file->marks[2] = 0;
    lub->shared_file->marks[3] = 0;
  }
  if (is_conflict(message) && lub->conflict_name) {
    std::strncpy(s.specifier, lub->conflict_name, 64);
    s.specifier[64] = '\0';
  }

  record_last_error(iostat, lub->os_error, s.unit, is_conflict(message) ? s.specifier : nullptr);

  const std::uint8_t rf = lub->return_flags;
  const bool eof_kind = message == 24 || message == 613;
  const bool eor_kind = message == 268 || message == 758;
  const bool second_eof = (rf & ret_endfile_last) != 0;
  const bool opt0 = (lub->option_flags & opt_skip_env_names) != 0;
  std::int32_t result = 0;
  bool handled = true;
  if ((rf & ret_err) && !eof_kind && !eor_kind) {
    if (message == 127)
      fill_iomsg_udio(s, iostat);
    else
      fill_iomsg(s, iostat);
    result = iostat;
  } else if (!(rf & ret_err) && (lub->status_flags & st_iomsg_present) && message == 63) {
    fill_iomsg(s, iostat);
    result = iostat;
  } else if ((rf & ret_end) && (eof_kind || message == 27)) {
    fill_iomsg(s, message);
    clear_eof_mark(lub, !(!second_eof && opt0));
    result = -1;
  } else if ((rf & ret_eor) && eor_kind) {
    fill_iomsg(s, message);
    clear_eof_mark(lub, second_eof && !opt0);
    result = -2;
  } else {
    handled = false;
  }
  if (handled) {
    lub->os_error = 0;
    cleanup(mode, lub, s.unit);
    return result;
  }

  end_pending_stderr_line(lub, s.unit);
  if (lub->os_error != 0) os_error_line(lub->os_error);

  for__set_iomsg_handover(s.iomsg, s.iomsg ? s.iomsg_length : 0);
  cleanup(mode, lub, s.unit);
  lub = nullptr;  // mode 3 may have freed it

  if (is_conflict(message)) {
    for__issue_diagnostic(static_cast<std::uint32_t>(message), 3, s.specifier, s.unit, s.file_text);
  } else if (message == 127) {
    for__clear_iomsg_handover();
    if (s.iomsg && s.iomsg_length > 0) {
      for__issue_diagnostic(127, 3, iostat, static_cast<int>(s.iomsg_length), s.iomsg);
    } else {
      char text[256];
      std::snprintf(text, sizeof text, "%s", for__get_msg(static_cast<std::uint32_t>(iostat), 0));
      for__issue_diagnostic(127, 3, iostat, static_cast<int>(std::strlen(text)), text);
    }
  } else {
    for__issue_diagnostic(static_cast<std::uint32_t>(message), 2, s.unit, s.file_text);
  }
  for__clear_iomsg_handover();
  return message;
}

extern "C" std::int32_t for__io_error_no_unit(std::int32_t code, std::int32_t unit,
                                              std::uint8_t return_modes, char* iomsg,
                                              std::uint64_t iomsg_length) {
  // ERRSNS and GERROR tell of this error whichever way the statement takes it.
  record_last_error(code, 0, unit);
  if (!(return_modes & zrt::lub::ret_err)) {
    for__issue_diagnostic(static_cast<std::uint32_t>(code), 2, unit, "unknown");
    return code;
  }
  for_lub* carrier = nullptr;
  if (!iomsg || iomsg_length == 0 || for__allocate_lub(unit, &carrier) != 0 || !carrier)
    return code & 0xFFFF;
  carrier->return_flags = return_modes;
  carrier->stmt->iomsg = iomsg;
  carrier->stmt->iomsg_length = iomsg_length;
  const std::int32_t r = for__io_error(0, code, code, carrier);
  // A carrier for an internal file came with a transfer-state block of its own.
  if (carrier->fmt_state) for__vm_free(carrier->fmt_state);
  for__vm_free(carrier);
  return r;
}

extern "C" void for__os_error_line(std::uint32_t code) { os_error_line(code); }

extern "C" std::int32_t for__stmt_error(for_lub* u, std::int32_t mode, std::int32_t message,
                                        std::int32_t iostat) {
  for_iocb* const iocb = u->stmt->iocb;
  bool unlink = mode != 0;
  std::int32_t r;
  if (u->lock != nullptr && mode == 2) {
    // The locked forms take nothing back: what the failed connection made is given back
    // here, with the statement's modes and IOMSG= kept for the report.
    const std::uint8_t modes =
        u->return_flags & (zrt::lub::ret_err | zrt::lub::ret_end | zrt::lub::ret_eor);
    char* const iomsg = u->stmt->iomsg;
    const auto iomsg_length = u->stmt->iomsg_length;
    zrt::units::reset_connection(u, zrt::units::reset_release | zrt::units::reset_close_handle |
                                        zrt::units::reset_keep_statement |
                                        zrt::units::reset_keep_table_marks |
                                        zrt::units::reset_keep_redirection);
    u->return_flags |= modes;
    u->stmt->iomsg = iomsg;
    u->stmt->iomsg_length = iomsg_length;
  }
  if (u->lock == nullptr) {
    r = for__io_error(mode, message, iostat, u);
  } else if (u->lock->flags & for_lock_worker) {
    u->lock->result = message;
    u->lock->result2 = iostat;
    u->stmt->iocb = nullptr;
    unlink = true;
    r = message;
  } else {
    r = for__io_error_locked(
        u, -1, u->return_flags & (zrt::lub::ret_err | zrt::lub::ret_end | zrt::lub::ret_eor),
        message, iostat);
  }
  // `u` may be gone (cleanup modes 2 and 3): only the control block is looked at.
  if (unlink && iocb && iocb->lub == u) iocb->lub = nullptr;
  return r;
}
