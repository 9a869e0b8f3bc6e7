// Unit locks, asynchronous transfer and WAIT.
//
// A unit opened with ASYNCHRONOUS='YES' carries a lock record.  Its unit lock (`guard`)
// guards the record; the holder of the unit does not keep it during its statement (WAIT
// excepted).  Threads that find the unit held queue up in arrival order, each on an event
// of its own; the releasing thread signals the first one while it still holds the unit
// lock, and the woken thread goes on as the new holder with that lock in its hands.
//
// Lock order: the unit-table lock before a unit lock, the hand-off lock last.  No code
// takes the unit-table lock while it holds a unit lock.
#include "units/for_aio.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "core/diagnostics.h"
#include "records/io_stmt.h"
#include "core/runtime.h"
#include "core/traceback.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "records/for_desc_item.h"
#include "units/for_close.h"
#include "units/for_keyword_value.h"
#include "units/units.h"
#include "zorbelrt/aio.h"
#include "zorbelrt/cvt.h"

using namespace zrt::lub;
namespace plat = zrt::plat;

namespace {

constexpr std::int64_t k_max_threads = 2000;

for_once_guard g_aio_guard;
std::atomic<bool> g_ready{false};
std::atomic<bool> g_deleted{false};

plat::crit_section* g_table_cs = nullptr;
plat::crit_section* g_registry_cs = nullptr;
plat::crit_section* g_handoff_cs = nullptr;
plat::crit_section* g_started_cs = nullptr;
plat::crit_section* g_running_cs = nullptr;
bool g_open_thread_bound = false;

for_lub* g_handoff_request = nullptr;  // under the hand-off lock
std::int64_t g_started = 0;            // under g_started_cs
std::int64_t g_running = 0;            // under g_running_cs
std::int32_t g_thread_limit = -1;      // -1 not read yet, -2 none; under the unit-table lock
std::atomic<std::uint32_t> g_shutdown_thread{0};

// The texts of for__get_msg share one static area.
std::mutex g_msg_mutex;

// The worker of this thread's asynchronous statement, set when it takes the unit over.
thread_local for_unit_lock* t_worker_lock = nullptr;
// Set when this worker's release kept the unit lock entered for the worker to finish.
thread_local for_unit_lock* t_guard_kept = nullptr;

void cs_enter(plat::crit_section* cs) {
  if (cs) plat::crit_enter(cs);
}
void cs_leave(plat::crit_section* cs) {
  if (cs) plat::crit_leave(cs);
}

void aio_init() {
  for__traceback_lock_create();
  g_handoff_cs = plat::crit_create();
  g_table_cs = plat::crit_create();
  g_registry_cs = plat::crit_create();
  if (plat::threads_bind()) {
    g_open_thread_bound = true;
    std::atexit(for__aio_cleanup);
  }
  g_ready.store(true, std::memory_order_release);
}

std::uint32_t me() { return plat::thread_id(); }

bool other_thread_shutting_down() {
  const std::uint32_t s = g_shutdown_thread.load(std::memory_order_acquire);
  return s != 0 && s != me();
}

void* open_self() { return g_open_thread_bound ? plat::thread_open(me()) : nullptr; }

int bucket_of(std::int32_t unit) { return for__unit_key(unit) & 0x7F; }

// Thread index (under the unit-table lock).
for_lub* index_find(std::int32_t unit) {
  for (for_lub* b = for__thread_index[bucket_of(unit)]; b; b = b->thread_next)
    if (b->thread_key == unit) return b;
  return nullptr;
}

void index_append(for_lub* b) {
  for_lub** link = &for__thread_index[bucket_of(b->thread_key)];
  while (*link) {
    if (*link == b) return;
    link = &(*link)->thread_next;
  }
  b->thread_next = nullptr;
  *link = b;
}

void index_remove(for_lub* b) {
  for (for_lub** link = &for__thread_index[bucket_of(b->thread_key)]; *link;
       link = &(*link)->thread_next)
    if (*link == b) {
      *link = b->thread_next;
      b->thread_next = nullptr;
      return;
    }
}

bool is_preconnected(const for_lub* b) { return precon_state(b) != 0; }

void cut_iocb_link(for_lub* b) {
  if (b->stmt->iocb && b->stmt->iocb->lub == b) b->stmt->iocb->lub = nullptr;
  b->stmt->iocb = nullptr;
}

void store_sized(void* p, unsigned size_code, std::int64_t v) {
  if (!p) return;
  switch (size_code & 3) {
    case 0: {
      const auto x = static_cast<std::int8_t>(v);
      std::memcpy(p, &x, 1);
      break;
    }
    case 1: {
      const auto x = static_cast<std::int16_t>(v);
      std::memcpy(p, &x, 2);
      break;
    }
    case 2: {
      const auto x = static_cast<std::int32_t>(v);
      std::memcpy(p, &x, 4);
      break;
    }
    default:
      std::memcpy(p, &v, 8);
  }
}

// Passes the unit lock to the first queued thread when the unit is free, else leaves it.
void pass_on(for_unit_lock* L) {
  if (L->flags & for_lock_held) {
    plat::handoff_leave(L->guard);
    return;
  }
  if (for_unit_waiter* w = L->waiters) {
    L->waiters = w->next;
    plat::event_set(w->event);  // w may be gone once the event is set
    return;
  }
  plat::handoff_leave(L->guard);
}

// Fills an IOMSG= variable with the text of `message` for a unit.
// Messages 103 and 104 name the conflicting specifier before the unit and the file.
bool names_specifier(std::int32_t message) { return message == 103 || message == 104; }

void fill_iomsg(char* addr, std::uint64_t len, std::int32_t message, std::int32_t unit,
                const char* file, const char* specifier = "") {
  if (!addr || len == 0 || message <= 0) return;
  std::lock_guard<std::mutex> g(g_msg_mutex);
  const char* text =
      names_specifier(message)
          ? for__get_msg(static_cast<std::uint32_t>(message), 3, specifier, unit, file ? file : "")
          : for__get_msg(static_cast<std::uint32_t>(message), 2, unit, file ? file : "");
  std::uint64_t n = std::strlen(text);
  if (n > len) n = len;
  std::memcpy(addr, text, n);
  if (n < len) std::memset(addr + n, ' ', len - n);
}

struct iomsg_target {
  char* address;
  std::uint64_t length;
  bool present;
};

iomsg_target block_iomsg(const for_lub* b) {
  return {b->stmt->iomsg, b->stmt->iomsg_length, (b->status_flags & st_iomsg_present) != 0};
}

void free_lock_record(for_unit_lock* L) {
  plat::thread_handle_close(L->owner_handle);
  plat::thread_handle_close(L->worker_handle);
  if (L->slots) for__vm_free(L->slots);
  plat::handoff_delete(L->guard);
  for__vm_free(L);
}

// Modes 1 and 2 of the release, with the unit-table lock and the unit lock entered.
void remove_unit(for_lub* b, std::int32_t mode) {
  for_unit_lock* L = b->lock;
  if (!is_preconnected(b)) index_remove(b);
  if (mode == 2) g_shutdown_thread.store(me(), std::memory_order_release);
  cs_leave(g_table_cs);
  cut_iocb_link(b);
  for_unit_waiter* w = L->waiters;
  L->waiters = nullptr;
  if (mode == 1) {
    while (w) {
      for_unit_waiter* next = w->next;
      w->removed = 1;
      plat::event_set(w->event);
      w = next;
    }
  } else {
    // Queued threads must not go on with their statements: they are stopped where the
    // system allows it, else left blocked until the process ends.
    for (; w; w = w->next) plat::thread_terminate(w->handle);
    for (std::int64_t i = 0; i < L->slot_count; ++i) {
      for_aio_slot& s = L->slots[i];
      if ((s.flags & for_slot_waiting) && s.abandon && s.event) {
        *s.abandon = 1;
        plat::event_set(s.event);
      }
    }
    if ((L->flags & for_lock_held) && L->owner_id != me()) plat::thread_terminate(L->owner_handle);
  }
  b->lock = nullptr;
  plat::handoff_leave(L->guard);
  free_lock_record(L);
  if (is_preconnected(b)) {
    for__reset_preconnected_lub(b);
  } else {
    if (b->fmt_state) for__vm_free(b->fmt_state);
    for__vm_free(b);
  }
}

// The error exit of locked units.  *torn_down is set when the unit was removed.
std::int32_t error_locked(for_lub* b, std::int64_t slot, std::uint32_t modes, std::int32_t code,
                          std::int32_t code2, const iomsg_target& msg, bool* torn_down) {
  if (torn_down) *torn_down = false;
  for_unit_lock* L = b->lock;
  if (!L) return for__io_error(0, code, code2 ? code2 : code, b);
  // A worker whose release kept the unit lock entered already holds it.
  const bool kept = (slot >= -1) && t_guard_kept == L;
  bool entered_here = false;
  if (slot >= -1 && !kept) {
    plat::handoff_enter(L->guard);
    entered_here = true;
  }
  bool waited = false;
  if (slot >= 0 && slot < L->slot_count) waited = (L->slots[slot].flags & for_slot_waiting) != 0;

  bool handled;
  std::int32_t result;
  if (code == -2 || code == 268 || code == 758) {
    handled = waited || (modes & (for_aio_eor | for_aio_iostat));
    result = -2;
  } else if (code == -1 || code == 24 || code == 27 || code == 613) {
    handled = (modes & (for_aio_end | for_aio_iostat)) != 0;
    result = -1;
  } else if (code == 63) {
    handled = waited || msg.present;
    result = code2 ? code2 : code;
  } else {
    handled = waited || (modes & (for_aio_err | for_aio_iostat));
    result = code2 ? code2 : code;
  }

  const std::int32_t unit = b->unit;
  if (handled) {
    std::int32_t text = code2 ? code2 : code;
    if (text == -1) text = 24;
    if (text == -2) text = 268;
    fill_iomsg(msg.address, msg.length, text, unit, b->file_name,
               b->conflict_name ? b->conflict_name : "");
    if (slot == -2) {
      plat::handoff_leave(L->guard);
    } else if (slot >= -1 && entered_here) {
      // Only the holder gives the unit back.
      const bool mine = (L->flags & for_lock_held) && L->owner_id == me();
      plat::handoff_leave(L->guard);
      if (mine) for__release_lub(unit);
    }
    return result;
  }

  // Unhandled: the unit is closed and removed, then the message is reported.
  for__set_iomsg_handover(msg.address, msg.address ? msg.length : 0);
  b->io_flags |= io_teardown;
  if (slot != -3) plat::handoff_leave(L->guard);
  if (t_guard_kept == L) t_guard_kept = nullptr;
  char name[261] = "";
  if (b->file_name) {
    std::strncpy(name, b->file_name, sizeof name - 1);
    name[sizeof name - 1] = '\0';
  }
  const char* const specifier = b->conflict_name ? b->conflict_name : "";  // a static text
  std::uint64_t disposition = 0;
  for__close_unit(&disposition, b);
  cs_enter(g_table_cs);
  for_lub* found = index_find(unit);
  if (found == b && b->lock == L) {
    plat::handoff_enter(L->guard);
    remove_unit(b, 2);  // leaves the unit-table lock
    if (torn_down) *torn_down = true;
  } else {
    cs_leave(g_table_cs);
    if (other_thread_shutting_down()) plat::thread_exit_self();
  }
  if (names_specifier(code))
    for__issue_diagnostic(static_cast<std::uint32_t>(code), 3, specifier, unit, name);
  else
    for__issue_diagnostic(static_cast<std::uint32_t>(code), 2, unit, name);
  // A report that did not end the program lets the other threads go on.
  for__clear_iomsg_handover();
  std::uint32_t self = me();
  g_shutdown_thread.compare_exchange_strong(self, 0, std::memory_order_acq_rel);
  return code;
}

struct aio_request {
  for_lub* block;
  for_aio_routine routine;
  void* iostat;
  std::int64_t slot;
  std::int32_t pair[2];  // unit number, request flags
};

void running_add(std::int64_t d) {
  cs_enter(g_running_cs);
  g_running += d;
  cs_leave(g_running_cs);
}

std::int64_t running_now() {
  cs_enter(g_running_cs);
  const std::int64_t n = g_running;
  cs_leave(g_running_cs);
  return n;
}

// Takes the unit over from the starting thread when the hand-off is for this thread.
bool take_handoff() {
  bool took = false;
  cs_enter(g_handoff_cs);
  for_lub* b = g_handoff_request;
  if (b && b->lock && b->lock->worker_id == me()) {
    t_worker_lock = b->lock;
    g_handoff_request = nullptr;
    plat::event_set(b->lock->handoff_event);
    took = true;
  }
  cs_leave(g_handoff_cs);
  return took;
}

std::uint32_t aio_thread(void* arg) {
  const aio_request req = *static_cast<const aio_request*>(arg);
  std::int32_t pair[2] = {req.pair[0], req.pair[1]};
  const auto flags = static_cast<std::uint32_t>(req.pair[1]);
  running_add(1);
  t_worker_lock = nullptr;
  t_guard_kept = nullptr;
  for_lub* const b = req.block;
  for_unit_lock* const L = b->lock;
  std::int32_t r = req.routine(pair);

  // A routine that never took its unit has left the starting thread waiting.
  if (take_handoff()) plat::handoff_leave(L->guard);

  // The statement returned long ago: its IOSTAT= and IOMSG= variables may be reused or
  // gone with their frame.  The result goes to the slot and the WAIT only.
  const iomsg_target no_iomsg{nullptr, 0, false};
  if (t_guard_kept != L) {
    if (r != 0) {
      L->result = r;
      bool torn = false;
      r = error_locked(b, req.slot, flags, r, L->result2, no_iomsg, &torn);
      if (torn) {
        running_add(-1);
        return 0;
      }
    } else if ((L->flags & for_lock_held) && L->owner_id == me()) {
      for__unlock_lub(pair[0], 0);
    }
  } else if (r != 0) {
    // Released already and still holding the unit lock: only the result is classified.
    L->result = r;
    bool torn = false;
    r = error_locked(b, req.slot, flags, r, L->result2, no_iomsg, &torn);
    if (torn) {
      running_add(-1);
      return 0;
    }
  }
  if (t_guard_kept != L) plat::handoff_enter(L->guard);  // the unit went its own way
  t_guard_kept = nullptr;
  t_worker_lock = nullptr;

  for_aio_slot& s = L->slots[req.slot];
  const bool waiting = (s.flags & for_slot_waiting) != 0;
  if (!(flags & for_aio_id) && r == 0) {
    s.flags &= static_cast<std::uint8_t>(~for_slot_pending);
  } else if (!waiting) {
    s.result = L->result;
    s.result2 = L->result2;
  } else {
    if (s.wait_result) *s.wait_result = L->result;
    if (s.wait_result2) *s.wait_result2 = L->result2;
  }
  L->flags &= static_cast<std::uint8_t>(~for_lock_worker);
  s.flags |= for_slot_done;
  if (!waiting) {
    pass_on(L);
  } else {
    s.flags &= static_cast<std::uint8_t>(~(for_slot_pending | for_slot_waiting));
    *s.abandon = 0;
    plat::event_set(s.event);  // the WAIT now holds the unit lock
  }
  running_add(-1);
  return 0;
}

// Thread limit of FOR_FORCE_THREAD_CREATE_FAIL_OVER_NUM (under the unit-table lock).
std::int32_t thread_limit() {
  if (g_thread_limit == -1) {
    g_thread_limit = -2;
    char v[262];
    const long n = plat::env_get("FOR_FORCE_THREAD_CREATE_FAIL_OVER_NUM", v, sizeof v);
    if (n > 0 && n <= 260) {
      std::int32_t x = 0;
      if (cvt_text_to_integer(v, static_cast<std::int32_t>(n), CVT_BLANKS_IGNORED, &x) == 0 &&
          x >= 0)
        g_thread_limit = x;
    }
  }
  return g_thread_limit;
}

// Return of for_asynchronous after an error found before the statement ran.
std::int32_t async_error(std::uint32_t flags, void* iostat, char* iomsg, std::uint64_t iomsg_len,
                         std::int32_t code, std::int32_t unit) {
  if (flags & (for_aio_err | for_aio_iostat)) {
    if (flags & for_aio_iostat) store_sized(iostat, flags >> for_aio_iostat_size_shift, code);
    fill_iomsg(iomsg, iomsg_len, code, unit, "unknown");
    return (flags & for_aio_err) ? 1 : 0;
  }
  for__issue_diagnostic(static_cast<std::uint32_t>(code), 2, unit, "unknown");
  return 0;
}

std::int32_t async_result(std::uint32_t flags, std::int32_t v) {
  return (v != 0 && (flags & for_aio_err)) ? 1 : 0;
}

// WAIT statement flags: bit 0 ERR=/IOSTAT=, bit 1 END=, bit 21 EOR=, bit 31 declares the
// upper half, bit 36 keyword list present.
std::uint32_t wait_modes(std::uint64_t f) {
  return static_cast<std::uint32_t>(((f & FOR_SF_ERR) ? ret_err : 0) |
                                    ((f & FOR_SF_END) ? ret_end : 0) |
                                    ((f & FOR_SF_EOR) ? ret_eor : 0));
}

// What a WAIT's keyword list gives.  Its mode values (BLANK= and the rest) change nothing:
// WAIT moves no data.
struct wait_keywords {
  char* iomsg = nullptr;
  std::uint64_t iomsg_len = 0;
  bool has_pos = false;
  std::int64_t pos = 0;
  bool bad_list = false;
};

wait_keywords walk_wait_keywords(std::uint64_t f, const std::uint8_t* kw,
                                 const std::uint64_t* values) {
  wait_keywords k;
  if (!(f & FOR_SF_UPPER_VALID) || !(f & FOR_SF_KEYWORDS) || !kw) return k;
  const std::uint8_t* list = kw;
  const std::uint64_t* v = values;
  for (;;) {
    for_io_item item{};
    for_io_shape shape{};
    std::int32_t code = 0;
    if (for__next_spec_item(&list, &v, &item, &shape, &code) != 0) {
      k.bad_list = true;
      return k;
    }
    if (item.type_code == FOR_TYPE_END_LIST) return k;
    switch (code) {
      case FOR_SPEC_IOMSG:
        k.iomsg = static_cast<char*>(item.address);
        k.iomsg_len = static_cast<std::uint64_t>(item.element_length);
        break;
      case FOR_SPEC_POS: {
        std::int64_t x = 0;
        if (item.address) {
          switch (item.byte_length) {
            case 1:
              x = *static_cast<const std::int8_t*>(item.address);
              break;
            case 2:
              x = *static_cast<const std::int16_t*>(item.address);
              break;
            case 4:
              x = *static_cast<const std::int32_t*>(item.address);
              break;
            default:
              std::memcpy(&x, item.address, 8);
          }
        }
        k.has_pos = true;
        k.pos = x;
        break;
      }
      case 6:
      case 82:
      case 59:
      case 60:
      case 81:
      case 83:
        break;
      default:
        k.bad_list = true;
        return k;
    }
  }
}

// POS= of a WAIT: 0, or the message with its secondary code.
std::int32_t pos_check(const for_lub* b, const wait_keywords& k, std::int32_t* code2) {
  *code2 = 0;
  if (!k.has_pos) return 0;
  if (!(b->access_flags & acc_stream)) {
    if (b->conn_flags & conn_connected) {
      *code2 = 31;
      return zrt::err::stream_not_allowed;
    }
    return zrt::err::stream_unopened_unit;
  }
  return k.pos < 1 ? zrt::err::bad_pos_value : 0;
}

}  // namespace

namespace zrt::aio {
void reset_thread_counts() {
  cs_enter(g_table_cs);
  cs_enter(g_started_cs);
  g_started = 0;
  cs_leave(g_started_cs);
  g_thread_limit = -1;
  cs_leave(g_table_cs);
}
std::int64_t running_workers() { return running_now(); }
std::int64_t started_threads() {
  cs_enter(g_started_cs);
  const std::int64_t n = g_started;
  cs_leave(g_started_cs);
  return n;
}
}  // namespace zrt::aio

extern "C" {

void for__aio_init_once() {
  if (g_ready.load(std::memory_order_acquire)) return;
  for__run_once(&g_aio_guard, aio_init);
}

void for__unit_table_lock() { cs_enter(g_table_cs); }
void for__unit_table_unlock() { cs_leave(g_table_cs); }
void for__open_file_registry_lock() { cs_enter(g_registry_cs); }
void for__open_file_registry_unlock() { cs_leave(g_registry_cs); }

int for__lock_lub(std::int32_t unit, for_lub** out, std::int32_t kind, std::int32_t* found,
                  std::int32_t* waited, void* slot) {
  *out = nullptr;
  if (found) *found = 0;
  if (waited) *waited = 0;
  for__aio_init_once();
  const std::uint32_t self = me();
  const bool real_slot = slot != nullptr && slot != reinterpret_cast<void*>(-1);

  for_lub* b = nullptr;
  for_unit_lock* L = nullptr;
  bool as_worker = false;
  if (kind < for_kind_open_async) {
    cs_enter(g_handoff_cs);
    if (g_handoff_request && g_handoff_request->lock &&
        g_handoff_request->lock->worker_id == self) {
      b = g_handoff_request;
      L = b->lock;
      t_worker_lock = L;
      g_handoff_request = nullptr;
      plat::event_set(L->handoff_event);
      as_worker = true;
    }
    cs_leave(g_handoff_cs);
  }

  if (!as_worker) {
    cs_enter(g_table_cs);
    b = index_find(unit);
    if (b && !b->lock && slot == nullptr) b = nullptr;
    if (!b && other_thread_shutting_down()) {
      cs_leave(g_table_cs);
      plat::thread_exit_self();
    }
    if (!b || !b->lock) {
      if (kind != for_kind_open_async) {
        cs_leave(g_table_cs);
        return 0;
      }
      for_lub* target = (b && is_preconnected(b) && b->thread_key == unit) ? b : nullptr;
      void* mem = nullptr;
      if (for__vm_get(sizeof(for_unit_lock), 0, &mem) != 0 || !mem) {
        cs_leave(g_table_cs);
        return zrt::err::insufficient_memory;
      }
      auto* nl = static_cast<for_unit_lock*>(mem);
      std::memset(nl, 0, sizeof *nl);
      nl->guard = plat::handoff_create();
      if (!nl->guard) {
        for__vm_free(nl);
        cs_leave(g_table_cs);
        return zrt::err::insufficient_memory;
      }
      if (!target) {
        if (const int e = for__allocate_lub(unit, &target); e != 0) {
          free_lock_record(nl);
          cs_leave(g_table_cs);
          return e;
        }
        target->thread_key = unit;
        index_append(target);
      }
      target->lock = nl;
      b = target;
    } else if (found) {
      *found = 1;
    }
    L = b->lock;
    plat::handoff_enter(L->guard);
    cs_leave(g_table_cs);
    if ((L->flags & for_lock_held) && L->owner_id == self) {
      plat::handoff_leave(L->guard);
      return zrt::err::recursive_io;
    }
  } else if (found) {
    *found = 1;
  }

  L->owner_kind = static_cast<std::uint8_t>(kind);
  if (L->flags & for_lock_held) {
    if (real_slot && waited) *waited = 1;
    for_unit_waiter w{};
    w.id = self;
    w.kind = static_cast<std::uint8_t>(kind);
    w.event = plat::event_create();
    if (!w.event) {
      plat::handoff_leave(L->guard);
      return zrt::err::insufficient_memory;
    }
    w.handle = open_self();
    bool close_queued = false;
    for_unit_waiter** link = &L->waiters;
    for (; *link; link = &(*link)->next)
      if ((*link)->kind == for_kind_close) close_queued = true;
    *link = &w;
    plat::handoff_leave(L->guard);
    plat::event_wait(w.event);
    plat::event_close(w.event);
    plat::thread_handle_close(w.handle);
    if (w.removed) return -3;
    // The unit lock is ours now.
    if (close_queued) {
      // Give it on, or the threads queued behind this one would never wake.
      pass_on(L);
      return -3;
    }
  }

  if (kind >= for_kind_close && kind <= for_kind_query)
    for (std::int64_t i = 0; i < L->slot_count; ++i)
      if (L->slots[i].flags & for_slot_done)
        L->slots[i].flags &= static_cast<std::uint8_t>(~for_slot_pending);

  L->owner_id = self;
  L->owner_handle = open_self();
  L->result = 0;
  L->result2 = 0;
  L->flags |= for_lock_held;
  if (t_worker_lock == L) L->flags |= for_lock_worker;
  if (kind != for_kind_wait) plat::handoff_leave(L->guard);
  *out = b;
  return 0;
}

int for__unlock_lub(std::int32_t unit, std::int32_t mode) {
  for__aio_init_once();
  cs_enter(g_table_cs);
  for_lub* b = index_find(unit);
  if (!b) {
    cs_leave(g_table_cs);
    if (other_thread_shutting_down()) plat::thread_exit_self();
    return 0;
  }
  if (!b->lock) {
    cs_leave(g_table_cs);
    return 0;
  }
  for_unit_lock* L = b->lock;
  plat::handoff_enter(L->guard);
  if (mode != 0) {
    remove_unit(b, mode);
    return 0;
  }
  cs_leave(g_table_cs);
  cut_iocb_link(b);
  b->owner_thread = 0;
  L->owner_id = 0;
  for__undo_overrides(b);
  zrt::units::give_back_busy(b);
  plat::thread_handle_close(L->owner_handle);
  L->owner_handle = nullptr;
  L->flags &= static_cast<std::uint8_t>(~for_lock_held);
  if (L->flags & for_lock_worker) {
    t_guard_kept = L;  // the worker procedure finishes the release
    return 0;
  }
  pass_on(L);
  return 0;
}

int for__io_error_locked(for_lub* block, std::int64_t slot, std::uint32_t modes, std::int32_t code,
                         std::int32_t code2) {
  return error_locked(block, slot, modes, code, code2, block_iomsg(block), nullptr);
}

int for__lock_lub_by_name(const char* name, std::int32_t kind, for_lub** out) {
  *out = nullptr;
  for__aio_init_once();
  bool hit = false;
  std::int32_t unit = 0;
  cs_enter(g_table_cs);
  for (int i = 0; i < for_thread_index_buckets && !hit; ++i)
    for (for_lub* b = for__thread_index[i]; b; b = b->thread_next)
      if ((b->conn_flags & conn_connected) && b->file_name && name &&
          zrt::plat::same_file_name(b->file_name, name)) {
        unit = b->thread_key;
        hit = true;
        break;
      }
  cs_leave(g_table_cs);
  if (!hit) return 0;
  std::int32_t found = 0, waited = 0;
  return for__lock_lub(unit, out, kind, &found, &waited, reinterpret_cast<void*>(-1));
}

int for__aio_query_pending(for_lub* block, std::int32_t id_given, std::int64_t id,
                           std::int32_t* pending) {
  *pending = 0;
  for_unit_lock* L = block->lock;
  if (!L) return 0;
  plat::handoff_enter(L->guard);
  if (!id_given) {
    *pending = L->waiters != nullptr;
  } else if (id < 0 || id >= L->slot_count) {
    plat::handoff_leave(L->guard);
    return zrt::err::async_id_range;
  } else {
    *pending = (L->slots[id].flags & for_slot_pending) != 0;
  }
  plat::handoff_leave(L->guard);
  return 0;
}

std::int32_t for__unit_number_free(std::int32_t unit) {
  for__aio_init_once();
  cs_enter(g_table_cs);
  const bool used = index_find(unit) != nullptr;
  cs_leave(g_table_cs);
  return used ? 0 : 1;
}

std::int32_t for_asynchronous(for_aio_statement routine, std::int32_t unit, void* id, void* iostat,
                              std::uint32_t flags, ...) {
  char* iomsg = nullptr;
  std::uint64_t iomsg_len = 0;
  if (flags & for_aio_iomsg) {
    va_list ap;
    va_start(ap, flags);
    iomsg = va_arg(ap, char*);
    iomsg_len = va_arg(ap, std::uint64_t);
    va_end(ap);
  }
  for__aio_init_once();
  if (flags & for_aio_iostat) store_sized(iostat, flags >> for_aio_iostat_size_shift, 0);
  const std::uint32_t self = me();

  for_lub* b = nullptr;
  for_unit_lock* L = nullptr;
  for (;;) {
    cs_enter(g_table_cs);
    b = index_find(unit);
    if (!b || !b->lock) {
      cs_leave(g_table_cs);
      return async_error(flags, iostat, iomsg, iomsg_len, zrt::err::async_not_allowed, unit);
    }
    L = b->lock;
    plat::handoff_enter(L->guard);
    if ((L->flags & for_lock_held) && L->owner_id == self) {
      cs_leave(g_table_cs);
      const iomsg_target msg{iomsg, iomsg_len, iomsg != nullptr};
      const std::int32_t v =
          error_locked(b, -2, flags, zrt::err::recursive_io, zrt::err::recursive_io, msg, nullptr);
      if (flags & for_aio_iostat) store_sized(iostat, flags >> for_aio_iostat_size_shift, v);
      return async_result(flags, v);
    }
    std::uint32_t nap = 0;
    if ((L->flags & for_lock_held) && L->owner_kind == for_kind_close) nap = 1000;
    for (const for_unit_waiter* w = L->waiters; w && !nap; w = w->next)
      if (w->kind == for_kind_close) nap = 5000;
    if (!nap) break;
    // Neither lock is kept while the CLOSE runs.
    plat::handoff_leave(L->guard);
    cs_leave(g_table_cs);
    plat::sleep_ms(nap);
  }

  // A request slot.
  std::int64_t idx = -1;
  for (std::int64_t i = 0; i < L->slot_count; ++i)
    if (!(L->slots[i].flags & for_slot_pending)) {
      idx = i;
      break;
    }
  if (idx < 0) {
    void* mem = L->slots;
    const std::int64_t old = L->slot_count;
    const int e = mem ? for__vm_realloc((old + 4) * sizeof(for_aio_slot), &mem,
                                        old * static_cast<std::int64_t>(sizeof(for_aio_slot)))
                      : for__vm_get(4 * sizeof(for_aio_slot), 0, &mem);
    if (e != 0 || !mem) {
      cs_leave(g_table_cs);
      const iomsg_target msg{iomsg, iomsg_len, iomsg != nullptr};
      const std::int32_t v = error_locked(b, -2, flags, zrt::err::insufficient_memory,
                                          zrt::err::insufficient_memory, msg, nullptr);
      if (flags & for_aio_iostat) store_sized(iostat, flags >> for_aio_iostat_size_shift, v);
      return async_result(flags, v);
    }
    L->slots = static_cast<for_aio_slot*>(mem);
    std::memset(L->slots + old, 0, 4 * sizeof(for_aio_slot));
    L->slot_count = old + 4;
    idx = old;
  }
  for_aio_slot& s = L->slots[idx];
  std::memset(&s, 0, sizeof s);
  s.flags = for_slot_pending;
  if (flags & for_aio_id) store_sized(id, flags >> for_aio_id_size_shift, idx);

  aio_request req{b, routine, iostat, idx, {unit, static_cast<std::int32_t>(flags)}};
  if (!g_started_cs) {
    g_started_cs = plat::crit_create();
    g_running_cs = plat::crit_create();
  }
  cs_enter(g_started_cs);
  const std::int64_t count = ++g_started;
  cs_leave(g_started_cs);
  const std::int32_t limit = thread_limit();

  if (count <= k_max_threads && (limit < 0 || count < limit)) {
    cs_enter(g_handoff_cs);
    g_handoff_request = b;
    void* handle = nullptr;
    std::uint32_t tid = 0;
    plat::event* ev = plat::event_create();
    if (ev) L->handoff_event = ev;
    if (ev && plat::thread_create(aio_thread, &req, &handle, &tid)) {
      L->worker_handle = handle;
      L->worker_id = tid;
      cs_leave(g_handoff_cs);
      plat::event_wait(ev);  // the unit lock travels to the worker
      plat::event_close(ev);
      cs_leave(g_table_cs);
      return 0;
    }
    g_handoff_request = nullptr;
    L->handoff_event = nullptr;
    if (ev) plat::event_close(ev);
    cs_leave(g_handoff_cs);
  }

  // On this thread, once every worker has finished.
  plat::handoff_leave(L->guard);
  cs_leave(g_table_cs);
  while (running_now() != 0) plat::sleep_ms(1000);
  std::int32_t pair[2] = {unit, static_cast<std::int32_t>(flags)};
  const std::int32_t r = routine(pair);
  // The routine took and released the unit itself and went through the error exit; its
  // result is the statement's value.  Only the slot is settled here.
  cs_enter(g_table_cs);
  for_lub* again = index_find(unit);
  if (again == b && b->lock == L) {
    plat::handoff_enter(L->guard);
    cs_leave(g_table_cs);
    if (idx < L->slot_count) {
      for_aio_slot& t = L->slots[idx];
      if (!(flags & for_aio_id) && r == 0) {
        t.flags = 0;
      } else {
        t.result = r;
        t.result2 = r;
        t.flags |= for_slot_done;
      }
    }
    L->result = r;
    plat::handoff_leave(L->guard);
  } else {
    cs_leave(g_table_cs);
  }
  if (flags & for_aio_iostat) store_sized(iostat, flags >> for_aio_iostat_size_shift, r);
  return async_result(flags, r);
}

std::int32_t for_waitid(for_iocb* iocb, std::int32_t unit, std::uint64_t flags, std::int64_t id,
                        const std::uint8_t* keywords, const std::uint64_t* values) {
  (void)iocb;
  for__aio_init_once();
  cs_enter(g_table_cs);
  for_lub* b = index_find(unit);
  if (!b || !b->lock) {
    cs_leave(g_table_cs);
    if (!b && other_thread_shutting_down()) plat::thread_exit_self();
    return 0;
  }
  for_unit_lock* L = b->lock;
  plat::handoff_enter(L->guard);
  cs_leave(g_table_cs);

  // The block belongs to whichever statement holds the unit: WAIT keeps its IOMSG= to
  // itself.
  const wait_keywords k = walk_wait_keywords(flags, keywords, values);
  if (k.bad_list) for__issue_diagnostic(8, 2, "for_aio", 1862);
  const iomsg_target msg{k.iomsg, k.iomsg_len, k.iomsg != nullptr};
  const std::uint32_t modes = wait_modes(flags);
  std::int32_t pos2 = 0;
  if (const std::int32_t e = pos_check(b, k, &pos2); e != 0)
    return error_locked(b, -2, modes, e, pos2, msg, nullptr);

  if ((L->flags & for_lock_held) && L->owner_id == me())
    return error_locked(b, -2, modes, zrt::err::recursive_io, zrt::err::recursive_io, msg, nullptr);
  if (id < 0 || id >= L->slot_count)
    return error_locked(b, -2, modes, zrt::err::async_id_range, zrt::err::async_id_range, msg,
                        nullptr);

  for_aio_slot* s = &L->slots[id];
  std::int32_t r = 0, r2 = 0;
  bool did_wait = false;
  if (!(s->flags & for_slot_pending)) {
    // Never used, or its result was dropped: nothing to wait for.
    plat::handoff_leave(L->guard);
    return 0;
  }
  if (!(s->flags & for_slot_done)) {
    std::uint32_t abandon = 0;
    plat::event* ev = plat::event_create();
    if (!ev)
      return error_locked(b, -2, modes, zrt::err::insufficient_memory,
                          zrt::err::insufficient_memory, msg, nullptr);
    s->flags |= for_slot_waiting;
    s->abandon = &abandon;
    s->wait_result = &r;
    s->wait_result2 = &r2;
    s->event = ev;
    plat::handoff_leave(L->guard);
    plat::event_wait(ev);
    plat::event_close(ev);
    if (abandon == 1) plat::thread_exit_self();
    // The worker handed the unit lock over; the slot is free again.  The array may have
    // grown meanwhile.
    s = &L->slots[id];
    s->event = nullptr;
    s->abandon = nullptr;
    s->wait_result = s->wait_result2 = nullptr;
    did_wait = true;
  } else {
    r = static_cast<std::int32_t>(s->result);
    r2 = static_cast<std::int32_t>(s->result2);
    s->flags = 0;
  }
  // The unit lock is given on before the error exit, which may take the unit-table lock.
  if (did_wait)
    pass_on(L);
  else
    plat::handoff_leave(L->guard);
  if (r != 0) return error_locked(b, -3, modes, r, r2, msg, nullptr);
  return 0;
}

std::int32_t for_wait(for_iocb* iocb, std::int32_t unit, std::uint64_t flags,
                      const std::uint8_t* keywords, const std::uint64_t* values) {
  for__aio_init_once();
  const wait_keywords k = walk_wait_keywords(flags, keywords, values);
  char* const msg_addr = k.iomsg;
  const std::uint64_t msg_len = k.iomsg_len;
  const std::uint32_t modes = wait_modes(flags);
  for_lub* b = nullptr;
  const int e = for__acquire_lub(unit, &b, iocb, for_kind_wait);
  if (e != 0 || !b)
    return for__io_error_no_unit(e ? e : zrt::err::insufficient_memory, unit,
                                 static_cast<std::uint8_t>(modes), msg_addr, msg_len);
  b->stmt->iomsg = msg_addr;
  b->stmt->iomsg_length = msg_len;
  if (msg_addr)
    b->status_flags |= st_iomsg_present;
  else
    b->status_flags &= static_cast<std::uint8_t>(~st_iomsg_present);
  b->return_flags = static_cast<std::uint8_t>((b->return_flags & ~0x07u) | modes);
  if (k.bad_list) for__issue_diagnostic(8, 2, "for_aio", 2001);
  for_unit_lock* L = b->lock;
  std::int32_t pos2 = 0;
  if (const std::int32_t pe = pos_check(b, k, &pos2); pe != 0) {
    if (!L) return for__io_error(1, pe, pos2 ? pos2 : pe, b);
    // The unit is WAIT's own: the exit gives it back.
    plat::handoff_leave(L->guard);
    return error_locked(b, -1, modes, pe, pos2, block_iomsg(b), nullptr);
  }
  if (!L) {
    for__release_lub(unit);
    return 0;
  }
  std::int32_t r = 0, r2 = 0;
  bool have = false;
  for (std::int64_t i = 0; i < L->slot_count; ++i) {
    for_aio_slot& s = L->slots[i];
    if (!(s.flags & for_slot_done)) continue;
    if (!have && (s.flags & for_slot_pending)) {
      r = static_cast<std::int32_t>(s.result);
      r2 = static_cast<std::int32_t>(s.result2);
      have = r != 0;
    }
    s.flags &= static_cast<std::uint8_t>(~for_slot_pending);
  }
  plat::handoff_leave(L->guard);
  if (r != 0) return error_locked(b, -1, modes, r, r2, block_iomsg(b), nullptr);
  for__release_lub(unit);
  return 0;
}

void for__aio_shutdown() {
  for__aio_init_once();
  for (int i = 0; i < for_thread_index_buckets; ++i) {
    // Each pass takes the first locked unit left in the bucket.
    for (int guard = 0; guard < 100000; ++guard) {
      cs_enter(g_table_cs);
      std::int32_t unit = 0;
      bool any = false;
      for (for_lub* b = for__thread_index[i]; b; b = b->thread_next)
        if (b->lock) {
          unit = b->thread_key;
          any = true;
          break;
        }
      cs_leave(g_table_cs);
      if (!any) break;
      for_lub* b = nullptr;
      std::int32_t found = 0, waited = 0;
      const int r =
          for__lock_lub(unit, &b, for_kind_close, &found, &waited, reinterpret_cast<void*>(-1));
      if (r != 0 || !b) continue;
      b->io_flags |= io_teardown;
      std::uint64_t disposition = 0;
      for__close_unit(&disposition, b);
      for__unlock_lub(unit, 1);
    }
  }
}

void for__aio_cleanup() {
  bool expected = false;
  if (!g_deleted.compare_exchange_strong(expected, true)) return;
  for__traceback_lock_delete();
  plat::crit_section* const sections[] = {g_handoff_cs, g_table_cs, g_registry_cs};
  g_handoff_cs = g_table_cs = g_registry_cs = nullptr;
  for (plat::crit_section* cs : sections) plat::crit_delete(cs);
}

}  // extern "C"
