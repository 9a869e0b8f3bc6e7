// The unit and record layers' side of start-up, the end of run, PAUSE, STOP and the error
// queries: the entries the core reaches through core/unit_layer.h.
#include "core/unit_layer.h"

#include <algorithm>
#include <cstring>

#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "core/termination.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "records/fmt_record.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/for_aio.h"
#include "units/for_close.h"
#include "units/for_io_env.h"
#include "units/for_nt_open_proc.h"
#include "units/stmt_options.h"
#include "units/units.h"

using namespace zrt::lub;

namespace {

constexpr std::int32_t k_kind_error_query = 31;
constexpr std::int32_t k_kind_pause = 36;
constexpr std::int32_t k_kind_stop = 42;

void clear_table_locks() {
  struct lock_table {
    unsigned char* base;
    std::size_t stride;
    std::size_t offset;
    std::size_t count;
  };
  const lock_table tables[] = {
      {reinterpret_cast<unsigned char*>(for__open_file_table), sizeof(for_open_file_bucket),
       offsetof(for_open_file_bucket, lock), for_unit_hash_slots},
      {reinterpret_cast<unsigned char*>(for__unit_table), sizeof(for_unit_slot),
       offsetof(for_unit_slot, lock), for_unit_table_slots},
  };
  for (const auto& t : tables)
    for (std::size_t i = 0; i < t.count; ++i)
      for__init_lock(reinterpret_cast<std::uint32_t*>(t.base + i * t.stride + t.offset));
}

void start_units() {
  for__init_preconnected_units();
  for__aio_init_once();
  for__init_io_env_defaults();
}

bool stop_unit_io() {
  if (!for__units_in_use) return false;
  for__units_in_use = 0;
  for__aio_shutdown();
  return true;
}

// A unit that a statement holds is not closed under it; when the end of run comes from a
// console event (another thread holds the unit) its pending output is flushed and its
// buffers are left alone.
void close_units(bool console, void (*observer)(std::int32_t unit, bool flushed_only)) {
  for_lub* cursor = nullptr;
  std::int32_t key = -1;
  for (;;) {
    int status = for__next_connected_lub(&cursor, &key, for_kind_close);
    if (key == -1 || !cursor) break;
    if (status == 0 && zrt::units::held_by_statement(cursor)) status = 40;
    if (status == 40) {
      if (console && (cursor->conn_flags & conn_connected) && cursor->handle) {
        for__write_output(cursor, nullptr, 0);
        if (observer) observer(cursor->unit, true);
      }
      continue;
    }
    if (status == 152 && key >= 2 && key <= 12) continue;
    if (status != 0) for__issue_diagnostic(8, 2, "for_exit_handler", 518);
    // Being closed by the run that this one interrupted.
    if (cursor->io_flags & io_teardown) continue;
    const std::int32_t unit = cursor->unit;
    if (cursor->conn_flags & conn_connected) {
      cursor->io_flags |= io_teardown;
      if (observer) observer(unit, false);
      // The close frees the name; a failure is reported with the one the file had.
      const zrt::units::kept_name name(cursor);
      std::uint64_t own_disposition = 0;  // an empty CLOSE: the connection's own disposition
      const int r = for__close_unit(&own_disposition, cursor);
      if (r != 0) {
        cursor->conn_flags &= static_cast<std::uint8_t>(~conn_connected);
        if (cursor->os_error != 0) for__os_error_line(cursor->os_error);
        for__issue_diagnostic(static_cast<std::uint32_t>(r), 2, unit, name.text);
      }
    }
    if (for__deallocate_lub(unit) != 0) for__issue_diagnostic(8, 2, "for_exit_handler", 548);
  }
}

// Writes out a unit that no statement holds, under the flush's own claim on it, so that no
// statement starts on it meanwhile.  False when a statement holds it.
bool flush_if_idle(for_lub* b) {
  auto busy = zrt::units::busy_word(b);
  std::uint8_t idle = 0;
  if (!busy.compare_exchange_strong(idle, busy_flushing, std::memory_order_acquire,
                                    std::memory_order_relaxed))
    return (idle & busy_held) == 0;  // another flush has it
  if (!(b->table_flags & tbl_deleted) && (b->conn_flags & conn_connected) && b->handle) {
    zrt::records::take_back_ready(b);
    for__write_output(b, nullptr, 0);
  }
  busy.store(0, std::memory_order_release);
  return true;
}

int flush_idle_units() {
  int held = 0;
  for (int i = 0; i < for_unit_table_slots; ++i)
    for (for_lub* b = for__unit_table[i].first; b;) {
      for_lub* const next = b->chain_next;
      if (!flush_if_idle(b)) ++held;
      b = next;
    }
  return held;
}

bool unit_file_name(std::int32_t unit, char** copy) {
  *copy = nullptr;
  const char* name = "";
  std::size_t len = 0;
  for_lub* b = nullptr;
  for_iocb iocb{};
  const bool taken = for__acquire_lub(unit, &b, &iocb, k_kind_error_query) == 0 && b;
  if (taken && b->file_name) {
    name = b->file_name;
    len = std::strlen(name);
    if (b->name_length > 0 && static_cast<std::size_t>(b->name_length) < len)
      len = static_cast<std::size_t>(b->name_length);
  }
  void* mem = nullptr;
  const bool ok = for__vm_get(len + 1, 0, &mem) == 0 && mem;
  if (ok) {
    std::memcpy(mem, name, len);
    static_cast<char*>(mem)[len] = '\0';
    *copy = static_cast<char*>(mem);
  }
  if (taken) for__release_lub(unit);
  return ok;
}

void finish_console_line() {
  const zrt::plat::os_handle out = zrt::plat::std_handle(1);
  for (const std::int32_t unit : {6, -2, 0, -1}) {
    for_iocb iocb{};
    for_lub* b = nullptr;
    if (for__acquire_lub(unit, &b, &iocb, k_kind_pause) != 0 || !b) continue;
    for_shared_file* entry = b->shared_file;
    if (entry && (entry->marks[0] || entry->marks[1]) && b->handle == out) {
      for__write_output(b, "\n", 1);
      entry->marks[0] = entry->marks[1] = 0;
      for__release_lub(unit);
      return;
    }
    for__release_lub(unit);
  }
}

void write_standard_output(const char* data, std::size_t n) { for__write_output(nullptr, data, n); }

// STOP, ERROR STOP and ABORT write their text as a record of unit 0 or 6, through the
// record layer's writer.

// A unit not connected is connected by the default rules with the statement's options;
// *connect_failed tells a failed connection.
int write_stop_record(for_lub* u, const zrt::stop_message& m, bool* connect_failed) {
  *connect_failed = false;
  if (!(u->conn_flags & conn_connected)) {
    zrt::units::copy_statement_options(u, m.flags & ~std::uint64_t{FOR_SF_ERR}, option_scope_all);
    if (const int r = for__open_default_unit(u, 1, 4, 1)) {
      *connect_failed = true;
      return r;
    }
  }
  return zrt::records::write_text_record(u, m.first, m.first_len, m.second, m.second_len,
                                         "for_stop");
}

bool write_stop_message(const zrt::stop_message& m, std::int32_t* returned) {
  // ERR= on the stop statement: a failure is returned instead of ending the run.
  const bool status_returned = (m.flags & FOR_SF_ERR) != 0;
  for_iocb iocb{};
  for_lub* u = nullptr;
  const int taken = for__acquire_lub(m.unit, &u, &iocb, k_kind_stop);
  if (taken != 0) {
    *returned = taken & 0xFFFF;
    if (status_returned) return true;
    for__issue_diagnostic(static_cast<std::uint32_t>(taken), 2, m.unit, "unknown");
    return false;
  }
  bool connect_failed = false;
  const int r = write_stop_record(u, m, &connect_failed);
  if (r == 0) {
    for__release_lub(m.unit);
  } else if ((connect_failed || !u->handle) && m.first_len + m.second_len > 0) {
    // No stream to take the record (a windowed program, or a standard stream that is
    // gone): the text goes to a box and the program still ends with its own status.
    char small[256];
    void* block = nullptr;
    const std::size_t n = m.first_len + m.second_len;
    char* rec = small;
    if (n + 1 > sizeof small && for__vm_get(n + 1, 0, &block) == 0 && block)
      rec = static_cast<char*>(block);
    const std::size_t cap = rec == small ? sizeof small - 1 : n;
    const std::size_t a = std::min(m.first_len, cap);
    const std::size_t b = std::min(m.second_len, cap - a);
    if (a) std::memcpy(rec, m.first, a);
    if (b) std::memcpy(rec + a, m.second, b);
    rec[a + b] = '\0';
    for__gui_message_box(m.box_caption, rec);
    if (block) for__vm_free(block);
    if (connect_failed)
      zrt::units::reset_connection(u, zrt::units::reset_release | zrt::units::reset_close_handle);
    for__release_lub(m.unit);
  } else {
    const std::int32_t e = for__io_error(connect_failed ? 2 : 1, r, r, u);
    *returned = e & 0xFFFF;
    if (status_returned) return true;
  }
  return false;
}

}  // namespace

namespace zrt {
extern const unit_layer unit_layer_entries = {
    .clear_table_locks = clear_table_locks,
    .start = start_units,
    .stop_unit_io = stop_unit_io,
    .close_units = close_units,
    .flush_idle_units = flush_idle_units,
    .unit_file_name = unit_file_name,
    .finish_console_line = finish_console_line,
    .write_standard_output = write_standard_output,
    .write_stop_message = write_stop_message,
};
}  // namespace zrt
