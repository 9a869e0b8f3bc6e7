// Unit table: the unit blocks, taking and releasing units, NEWUNIT numbers, the open-file
// registry and the console hand-off between units that share the console.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/diagnostics.h"
#include "records/io_stmt.h"
#include "core/runtime.h"
#include "format/fmt_state.h"
#include "format/format.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "records/records.h"
#include "units/for_aio.h"
#include "units/for_close.h"
#include "units/short_take.h"
#include "units/units.h"

using namespace zrt::lub;

extern "C" {

for_open_file_bucket for__open_file_table[for_unit_hash_slots];
for_unit_slot for__unit_table[for_unit_table_slots];
for_lub* for__thread_index[for_thread_index_buckets];
thread_local for_lub* for__internal_lub_stack = nullptr;
std::atomic<std::uint32_t> for__units_in_use{0};

}  // extern "C"

namespace {

constexpr int k_err_newunit = 550;
constexpr int k_err_free_failed = 762;

// The seven static blocks of the preconnected units.
for_lub g_precon_blocks[7];
for_stmt g_precon_stmts[7];
const std::int32_t k_precon_units[7] = {-4, -3, -1, -2, 0, 5, 6};

int thread_bucket(std::int32_t unit) { return for__unit_key(unit) & 0x7F; }

void file_in_thread_index(for_lub* b) {
  for_lub** link = &for__thread_index[thread_bucket(b->thread_key)];
  while (*link) {
    if (*link == b) return;
    link = &(*link)->thread_next;
  }
  b->thread_next = nullptr;
  *link = b;
}

// The calling thread's id, without a call once the thread is set up for statements.
std::uint32_t current_thread() {
  const std::uint32_t me = zrt::units::t_statement_thread;
  return me != 0 ? me : zrt::plat::thread_id();
}

void record_owner(for_lub* b) {
  const std::uint32_t me = current_thread();
  if (b->child_depth == 0 || b->owner_thread != me) {
    b->owner_thread = me;
    b->table_flags |= tbl_owner_recorded;
  }
}

void clear_owner(for_lub* b) {
  b->owner_thread = 0;
  b->table_flags &= static_cast<std::uint8_t>(~tbl_owner_recorded);
}

void cut_iocb_link(for_lub* b) {
  for_stmt* const s = b->stmt;
  if (s->iocb && s->iocb->lub == b) s->iocb->lub = nullptr;
  s->iocb = nullptr;
}

void link_iocb(for_lub* b, for_iocb* iocb) {
  b->stmt->iocb = iocb;
  if (iocb) iocb->lub = b;
}

bool is_static_block(const for_lub* b) {
  return b >= &g_precon_blocks[0] && b < &g_precon_blocks[7];
}

int free_block(for_lub* b) {
  if (is_static_block(b)) return 0;
  if (b->fmt_state && for__vm_free(b->fmt_state) != 0) return k_err_free_failed;
  b->fmt_state = b->lis_state = nullptr;
  if (for__vm_free(b) != 0) return k_err_free_failed;
  return 0;
}

bool kind_in(std::int32_t k, std::initializer_list<int> list) {
  for (int v : list)
    if (v == k) return true;
  return false;
}

// A hash chain is walked and changed under the lock word of its slot: statements on
// different units of one chain may run on two threads at once.  Held only for the walk or
// the change itself, never while another lock is taken.
class chain_hold {
 public:
  explicit chain_hold(int slot) : word_(for__unit_table[slot].lock) {
    const std::uint32_t me = current_thread() | 1u;
    std::uint32_t free_word = 0;
    while (!word_.compare_exchange_weak(free_word, me, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      free_word = 0;
      while (word_.load(std::memory_order_relaxed) != 0) zrt::plat::sleep_ms(0);
    }
  }
  ~chain_hold() { word_.store(0, std::memory_order_release); }
  chain_hold(const chain_hold&) = delete;
  chain_hold& operator=(const chain_hold&) = delete;

 private:
  std::atomic_ref<std::uint32_t> word_;
};

std::int32_t min_unit_of(int slot) {
  const for_lub* b = zrt::units::slot_first(slot).load(std::memory_order_acquire);
  return b ? b->unit : 2147483647;
}

// The last block of every hash chain, kept under the chain's lock.  NEWUNIT numbers sort
// after every other unit of their chain, so a new unit and the unit just opened are found
// here without a walk; with thousands of units open every block walked is a cache miss.
for_lub* g_chain_last[for_unit_table_slots];
// The block before the last (null: the last is the first), when known: a unit opened and
// closed again is unlinked without a walk.
for_lub* g_before_last[for_unit_table_slots];
bool g_before_last_known[for_unit_table_slots];

// The block of `unit` when it is the last of its chain (lock held), else null.
for_lub* last_of_chain(int bucket, std::int32_t unit) {
  for_lub* const last = g_chain_last[bucket];
  return last && last->unit == unit ? last : nullptr;
}

// Unlinks `b` from the hash chain of `bucket` (pred: its predecessor or null).
void unlink_from_chain(int bucket, for_lub* b, for_lub* pred) {
  if (g_chain_last[bucket] == b) {
    g_chain_last[bucket] = pred;
    g_before_last_known[bucket] = false;
  } else if (g_before_last_known[bucket] && g_before_last[bucket] == b) {
    g_before_last[bucket] = pred;
  }
  if (pred)
    pred->chain_next = b->chain_next;
  else
    zrt::units::slot_first(bucket).store(b->chain_next, std::memory_order_release);
  b->chain_next = nullptr;
}

// Writes out the prompt record that another unit left pending on the same file.
int write_pending_prompt(for_shared_file* entry, std::int32_t kind) {
  for_lub* p = entry->prompt_unit;
  int r = 0;
  if (p) {
    if ((p->io_flags & io_pending_prompt) && p->carriage_control == zrt::cc::fortran) {
      if (p->buffer) {
        // The control character of the record being completed: the first byte of its
        // record area, which follows any records still held in the buffer.
        char& c = *(p->buffered_end ? p->buffered_end : p->buffer);
        if (c == ' ')
          c = '$';
        else if (c == '+')
          c = '\0';
      }
      p->io_flags &= static_cast<std::uint8_t>(~io_pending_prompt);
    }
    r = for__put_fmt_seq_record(p);
  }
  if (kind != for_kind_read) entry->marks[2] = 0;
  if (!p) return 0;
  if (r == 0) {
    ++p->record_number;
    p->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
    return 0;
  }
  return zrt::io::fail_statement(p, 1, r, r, zrt::io::fail_keep_link);
}

// The NEWUNIT allocator's state.
std::uint32_t g_newunit_busy = 0;
std::uint32_t* g_newunit_bitmap = nullptr;
std::uint32_t g_newunit_bitmap_storage[4];
std::int32_t g_newunit_counter = -129;

// Repeat guard of the iterator.
for_lub* g_iter_last_block = nullptr;
std::int32_t g_iter_last_key = -1;
int g_iter_allowance = 4;

}  // namespace

namespace zrt::units {

#if defined(__ELF__)
constinit thread_local std::uint32_t t_statement_thread
    __attribute__((tls_model("initial-exec"))) = 0;
#else
constinit thread_local std::uint32_t t_statement_thread = 0;
#endif

for_lub* find_lub(std::int32_t unit) {
  if (unit >= -6 && unit <= 99) {
    for_lub* b = slot_first(for__unit_key(unit)).load(std::memory_order_acquire);
    return (b && !(b->table_flags & tbl_deleted)) ? b : nullptr;
  }
  const int bucket = for__unit_bucket(unit);
  const chain_hold hold(bucket);
  if (for_lub* const last = last_of_chain(bucket, unit); last && !(last->table_flags & tbl_deleted))
    return last;
  for (for_lub* b = for__unit_table[bucket].first; b; b = b->chain_next)
    if (b->unit == unit && !(b->table_flags & tbl_deleted)) return b;
  return nullptr;
}

int registry_bucket(const char* name, std::size_t len) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  auto load = [](const unsigned char* q, std::size_t n) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(q[i]) << (8 * i);
    return w;
  };
  std::uint64_t w;
  if (len <= 8) {
    w = load(p, len);
  } else {
    if (len > 16) {
      const std::size_t adv = (len - 16) < 8 ? (len - 16) : 8;
      p += adv;
      len -= adv;
    }
    w = load(p, 8) ^ load(p + len - 8, 8);
  }
  const auto folded = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) ^
                                                static_cast<std::uint32_t>(w >> 32));
  const int r = folded % for_unit_hash_slots;
  return r < 0 ? -r : r;
}

bool take_busy(for_lub* b, bool admit_held) {
  auto w = busy_word(b);
  std::uint8_t cur = w.load(std::memory_order_acquire);
  for (int spins = 0;; ++spins) {
    if (cur & (busy_flushing | busy_inquiry)) {
      // The flush writes one unit out and lets it go, and an INQUIRE by file on another
      // thread answers from it; neither waits for a statement.
      if (spins > 64) plat::sleep_ms(spins > 256 ? 1 : 0);
      cur = w.load(std::memory_order_acquire);
      continue;
    }
    if (cur & busy_held) return admit_held;
    if (w.compare_exchange_weak(cur, static_cast<std::uint8_t>(cur | busy_held),
                                std::memory_order_acquire, std::memory_order_relaxed))
      return true;
  }
}

for_lub* claim_unit_matching(bool (*match)(const for_lub*, const void*), const void* context) {
  for (int slot = 0; slot < for_unit_table_slots; ++slot) {
    // A unit filed after the search passed its slot is not looked for.
    if (!slot_first(slot).load(std::memory_order_relaxed)) continue;
    for (int spins = 0;; ++spins) {
      bool again = false;
      {
        const chain_hold hold(slot);
        for_lub* b = slot_first(slot).load(std::memory_order_acquire);
        for (; b; b = slot < for_unit_direct_slots ? nullptr : b->chain_next) {
          auto w = busy_word(b);
          std::uint8_t cur = 0;
          // Nothing of the block but its claim is read before it is ours.
          if (!w.compare_exchange_strong(cur, static_cast<std::uint8_t>(busy_held | busy_inquiry),
                                         std::memory_order_acquire, std::memory_order_relaxed)) {
            if (cur & (busy_flushing | busy_inquiry)) {
              again = true;
              break;
            }
            continue;
          }
          if (!(b->table_flags & tbl_deleted) && !b->lock && b->unit != zrt::unit::internal &&
              b->unit != zrt::unit::child_parent && match(b, context))
            return b;
          w.store(0, std::memory_order_release);
        }
      }
      if (!again) break;
      // The other claim lasts one statement, which waits for nothing.
      plat::sleep_ms(spins > 64 ? 1 : 0);
    }
  }
  return nullptr;
}

void release_claimed_unit(for_lub* b) {
  for__end_format_statement(b);
  cut_iocb_link(b);
  if (b->override_flags & 0x3Fu) for__undo_overrides(b);
  // The search never recorded itself as the owner: the owner's record is left as it is.
  give_back_busy(b);
}

void reset_newunit_state() {
  g_newunit_bitmap = nullptr;
  g_newunit_counter = -129;
}

}  // namespace zrt::units

extern "C" {

void for__undo_overrides(for_lub* b) {
  const std::uint8_t o = b->override_flags;
  if (o & ovr_blank)
    b->access_flags =
        static_cast<std::uint8_t>((b->access_flags & ~acc_blank_null) |
                                  ((b->access_flags & acc_blank_null_conn) ? acc_blank_null : 0));
  if (o & ovr_decimal) b->decimal = b->decimal_conn;
  if (o & ovr_delim) b->delim = b->delim_conn;
  if (o & ovr_pad)
    b->mode_flags = static_cast<std::uint8_t>(
        (b->mode_flags & ~mode_pad_yes) | ((b->mode_flags & mode_pad_yes_conn) ? mode_pad_yes : 0));
  if (o & ovr_round) b->round = b->round_conn;
  if (o & ovr_sign) b->sign = b->sign_conn;
  b->override_flags = static_cast<std::uint8_t>(o & ~0x3Fu);
}

void for__reset_preconnected_lub(for_lub* b) {
  zrt::units::reset_connection(b,
                               zrt::units::reset_precon_closed | zrt::units::reset_forget_holder);
}

int for__allocate_lub(std::int32_t unit, for_lub** out) {
  *out = nullptr;
  void* mem = nullptr;
  if (for__vm_get(zrt::units::lub_block_size, 0, &mem) != 0 || !mem)
    return zrt::err::insufficient_memory;
  std::memset(mem, 0, zrt::units::lub_block_size);
  for_lub* const b = zrt::units::lub_in_block(mem);
  b->unit = unit;
  if (unit == zrt::unit::internal) {
    if (const int r = for__create_fmt_state(b); r != 0) {
      for__vm_free(b);
      return r;
    }
  }
  *out = b;
  return 0;
}

void for__init_preconnected_units() {
  for (int i = 0; i < 7; ++i) {
    for_lub* b = &g_precon_blocks[i];
    std::memset(b, 0, sizeof *b);
    g_precon_stmts[i] = for_stmt{};
    b->stmt = &g_precon_stmts[i];
    const std::int32_t u = k_precon_units[i];
    b->unit = u;
    b->thread_key = u;
    set_precon_state(b, 1);
    for__unit_table[for__unit_key(u)].first = b;
    file_in_thread_index(b);
    if (u == 0 || u == 5 || u == 6) {
      char name[8];
      std::snprintf(name, sizeof name, "FORT%d", u);
      char value[261];
      if (zrt::plat::env_get(name, value, sizeof value) >= 0) set_precon_state(b, 2);
    }
  }
}

int for__hash_find_lub(std::int32_t unit, int* bucket, for_lub** block, for_lub** pred) {
  const int slot = for__unit_bucket(unit);
  *bucket = slot;
  const auto key = static_cast<std::uint32_t>(unit);
  if (for_lub* const last = g_chain_last[slot];
      last && static_cast<std::uint32_t>(last->unit) < key) {
    *block = nullptr;
    *pred = last;
    return 0;
  }
  for_lub* prev = nullptr;
  for_lub* b = for__unit_table[slot].first;
  while (b && static_cast<std::uint32_t>(b->unit) < key) {
    prev = b;
    b = b->chain_next;
  }
  *block = b;
  *pred = prev;
  return 0;
}

std::int32_t for__chain_min_unit(int slot) {
  if (slot < for_unit_direct_slots) return min_unit_of(slot);
  const chain_hold hold(slot);
  return min_unit_of(slot);
}

int for__acquire_lub(std::int32_t unit, for_lub** out, for_iocb* iocb, std::int32_t kind) {
  *out = nullptr;
  // A thread entering the library gets what a stack overflow there needs to be reported,
  // once: the thread is then set up for statements, as the short acquire sets it up.
  const bool set_up = zrt::units::t_statement_thread != 0;
  if (!set_up) zrt::plat::ensure_thread_alt_stack();
  bool newunit = false;
  if (kind == for_kind_open_async_newunit) {
    kind = for_kind_open_async;
    newunit = true;
  } else if (kind == for_kind_open_newunit) {
    kind = for_kind_open;
    newunit = true;
  }
  if (for__lock_init_count == 0) for__init_locks_once();
  if (!set_up) {
    for__aio_init_once();
    zrt::units::t_statement_thread = zrt::plat::thread_id();
  }

  // Internal files.
  if (unit == zrt::unit::child_parent) {
    for_lub* top = for__internal_lub_stack;
    // Outside a child transfer nothing would ever pop a second -6 block.
    if (!top || top->child_depth < 1) return zrt::err::invalid_unit;
    link_iocb(top, iocb);
    *out = top;
    return 0;
  }
  if (unit == zrt::unit::internal) {
    for_lub* b = nullptr;
    if (const int r = for__allocate_lub(unit, &b); r != 0) return r;
    record_owner(b);
    b->chain_next = for__internal_lub_stack;
    for__internal_lub_stack = b;
    b->stmt_kind = static_cast<std::uint8_t>(kind);
    link_iocb(b, iocb);
    b->stmt_flags &= static_cast<std::uint8_t>(~(stmt_report_position | stmt_cleared_on_take));
    *out = b;
    return 0;
  }

  for_lub* b = nullptr;
  bool existed = false;
  // An existing block's owner is written only once the block is ours.
  bool owner_after_claim = false;
  for (;;) {
    if (unit >= -6 && unit <= 99) {
      for_unit_slot& slot = for__unit_table[for__unit_key(unit)];
      b = zrt::units::slot_first(for__unit_key(unit)).load(std::memory_order_acquire);
      if (b && (b->table_flags & tbl_deleted)) {
        zrt::units::slot_first(for__unit_key(unit)).store(nullptr, std::memory_order_release);
        b = nullptr;
      }
      if (b && !b->lock &&
          !(precon_state(b) != 0 && !(b->conn_flags & conn_connected) &&
            kind == for_kind_open_async)) {
        owner_after_claim = true;
        for__units_in_use.store(1, std::memory_order_relaxed);
        existed = true;
        break;
      }
      for_lub* lb = nullptr;
      std::int32_t found = 0, waited = 0;
      const int r = for__lock_lub(unit, &lb, kind, &found, &waited, &slot);
      if (r == -3) continue;
      if (r != 0) return r;
      if (lb) {
        b = lb;
        for__units_in_use.store(1, std::memory_order_relaxed);
        existed = found != 0;
        break;
      }
      if (const int e = for__allocate_lub(unit, &b); e != 0) return e;
      record_owner(b);
      for__units_in_use.store(1, std::memory_order_relaxed);
      zrt::units::slot_first(for__unit_key(unit)).store(b, std::memory_order_release);
      existed = false;
      break;
    }

    int bucket = for__unit_bucket(unit);
    for_lub* pred = nullptr;
    {
      const chain_hold hold(bucket);
      b = last_of_chain(bucket, unit);
      if (!b || (b->table_flags & tbl_deleted)) for__hash_find_lub(unit, &bucket, &b, &pred);
      // Another unit's block may be freed as soon as the chain is let go.
      if (b && b->unit != unit) b = nullptr;
      if (b && (b->table_flags & tbl_deleted)) {
        unlink_from_chain(bucket, b, pred);
        b = nullptr;
      }
    }
    if (b) {
      existed = true;
      owner_after_claim = !b->lock;
      for__units_in_use.store(1, std::memory_order_relaxed);
      break;
    }
    for_lub* lb = nullptr;
    std::int32_t found = 0, waited = 0;
    const int r = for__lock_lub(unit, &lb, kind, &found, &waited, &for__unit_table[bucket]);
    if (r == -3) continue;
    if (r != 0) return r;
    if (lb) {
      b = lb;
      for__units_in_use.store(1, std::memory_order_relaxed);
      existed = found != 0;
      break;
    }
    if (unit < -6 && !newunit) return zrt::err::invalid_unit;
    if (const int e = for__allocate_lub(unit, &b); e != 0) return e;
    record_owner(b);
    for_lub* filed = nullptr;
    {
      // The chain may have changed since it was read, by statements on other units.
      const chain_hold hold(bucket);
      for__hash_find_lub(unit, &bucket, &filed, &pred);
      if (filed && filed->unit != unit) filed = nullptr;
      if (!filed) {
        if (pred) {
          b->chain_next = pred->chain_next;
          pred->chain_next = b;
        } else {
          b->chain_next = for__unit_table[bucket].first;
          zrt::units::slot_first(bucket).store(b, std::memory_order_release);
        }
        if (pred == g_chain_last[bucket]) {
          g_chain_last[bucket] = b;
          g_before_last[bucket] = pred;
          g_before_last_known[bucket] = true;
        } else if (b->chain_next == g_chain_last[bucket]) {
          g_before_last[bucket] = b;
          g_before_last_known[bucket] = true;
        }
      }
    }
    for__units_in_use.store(1, std::memory_order_relaxed);
    if (filed) {
      // Another thread filed a block for this very unit meanwhile: that one is the unit.
      free_block(b);
      b = filed;
      owner_after_claim = true;
      existed = true;
      break;
    }
    existed = false;
    break;
  }

  const std::int32_t k = kind == for_kind_open_async ? for_kind_open : kind;
  if (!zrt::units::take_busy(b, b->lock || b->child_depth != 0)) return zrt::err::recursive_io;
  if (owner_after_claim) record_owner(b);
  b->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
  *out = b;
  link_iocb(b, iocb);
  if (k != for_kind_query && k != for_kind_eof) {
    if (k == for_kind_rewind)
      b->stmt_flags |= stmt_last_rewind;
    else
      b->stmt_flags &= static_cast<std::uint8_t>(~stmt_last_rewind);
  }
  b->stmt_kind = static_cast<std::uint8_t>(k);
  b->stmt_flags &= static_cast<std::uint8_t>(~(stmt_report_position | stmt_cleared_on_take));
  // Only a prompt left on the file or a console binding gives the hand-off anything to do.
  const for_shared_file* const entry = b->shared_file;
  if (existed && (((b->open_flags & open_formatted) && entry && entry->marks[2]) ||
                  (b->stmt_flags & stmt_console))) {
    if (const int r = for__sync_console_unit(b, k); r != 0) {
      for__release_lub(unit);
      *out = nullptr;
      return r;
    }
  }
  return 0;
}

for_lub* for__acquire_held_lub(std::int32_t unit, for_iocb* iocb, std::int32_t kind) {
  // Only the state in which for__acquire_lub would take the block straight from its slot,
  // report no recursion and leave the console alone; anything else goes the long way.
  if (unit < 0 || unit > 99 || for__lock_init_count == 0 || !zrt::units::short_take_kind(kind))
    return nullptr;
  std::uint32_t me = zrt::units::t_statement_thread;
  if (me == 0) [[unlikely]] {
    for__aio_init_once();
    for_lub* const b = zrt::units::slot_first(for__unit_key(unit)).load(std::memory_order_acquire);
    if (!b || zrt::units::busy_word(b).load(std::memory_order_relaxed) != 0 ||
        (b->table_flags & tbl_deleted) || b->lock || (b->stmt_flags & stmt_console))
      return nullptr;
    const for_shared_file* entry = b->shared_file;
    if ((b->open_flags & open_formatted) && entry && entry->marks[2]) return nullptr;
    zrt::plat::ensure_thread_alt_stack();
    me = zrt::units::t_statement_thread = zrt::plat::thread_id();
  }
  return zrt::units::take_idle_unit(unit, iocb, kind, me);
}

int for__release_lub(std::int32_t unit) {
  if (unit == zrt::unit::internal) {
    for_lub* top = for__internal_lub_stack;
    if (!top || top->child_depth != 0) return 0;
    if (zrt::fmt::statement_formats_kept()) for__end_format_statement(top);
    for__internal_lub_stack = top->chain_next;
    top->chain_next = nullptr;
    cut_iocb_link(top);
    clear_owner(top);
    if (free_block(top) != 0) {
      for__issue_diagnostic(k_err_free_failed, 0);
      return k_err_free_failed;
    }
    return 0;
  }
  for_lub* b;
  if (unit >= -6 && unit <= 99) {
    b = zrt::units::slot_first(for__unit_key(unit)).load(std::memory_order_acquire);
    if (b && (b->table_flags & tbl_deleted)) b = nullptr;
  } else {
    b = zrt::units::find_lub(unit);
  }
  if (b && zrt::fmt::statement_formats_kept()) for__end_format_statement(b);
  if (!b || b->lock) return for__unlock_lub(unit, 0);
  cut_iocb_link(b);
  if (b->override_flags & 0x3Fu) for__undo_overrides(b);
  if (!(b->child_depth != 0 && current_thread() == b->owner_thread)) clear_owner(b);
  // A child statement ends inside its parent's, which still holds the unit.
  if (b->child_depth == 0) zrt::units::give_back_busy(b);
  return 0;
}

int for__deallocate_lub(std::int32_t unit) {
  if (unit == zrt::unit::internal) return for__release_lub(unit);
  for_lub* b = nullptr;
  int bucket = -1;
  for_lub* pred = nullptr;
  if (unit >= -6 && unit <= 99) {
    b = zrt::units::slot_first(for__unit_key(unit)).load(std::memory_order_acquire);
    if (b && (b->table_flags & tbl_deleted)) b = nullptr;
  } else {
    bucket = for__unit_bucket(unit);
    const chain_hold hold(bucket);
    b = last_of_chain(bucket, unit);
    for (for_lub* p = b ? nullptr : for__unit_table[bucket].first; p; pred = p, p = p->chain_next)
      if (p->unit == unit) {
        b = p;
        break;
      }
  }
  if (b) for__end_format_statement(b);
  if (!b || b->lock) return for__unlock_lub(unit, 0);
  if (precon_state(b) != 0) {
    cut_iocb_link(b);
    for__reset_preconnected_lub(b);
    return 0;
  }
  b->table_flags |= tbl_deleted;
  if (bucket < 0) {
    // A search on another thread may be reading the slot.
    const chain_hold hold(for__unit_key(unit));
    zrt::units::slot_first(for__unit_key(unit)).store(nullptr, std::memory_order_release);
  } else {
    // Found again: other units of the chain may have come or gone since.
    const chain_hold hold(bucket);
    pred = nullptr;
    for_lub* p = nullptr;
    if (b == g_chain_last[bucket] && g_before_last_known[bucket]) {
      p = b;
      pred = g_before_last[bucket];
    } else {
      for (p = for__unit_table[bucket].first; p && p != b; p = p->chain_next) pred = p;
    }
    if (p) unlink_from_chain(bucket, b, pred);
  }
  cut_iocb_link(b);
  for__undo_overrides(b);
  clear_owner(b);
  // The block stays marked held until it is freed.  An at-once flush walking the table may
  // still have it in hand: it is then left to the end of the process.
  if (zrt::flush_walk_running()) return 0;
  if (free_block(b) != 0) {
    for__issue_diagnostic(k_err_free_failed, 0);
    return k_err_free_failed;
  }
  return 0;
}

int for__sync_console_unit(for_lub* b, std::int32_t kind) {
  for_shared_file* entry = b->shared_file;
  if ((b->open_flags & open_formatted) && entry && entry->marks[2]) {
    if (kind_in(kind, {1,  2,  3,  4,  9,  11, 12, 13, 14, 18, 27, 28,
                       29, 32, 33, 36, 38, 39, 40, 41, 42, 43, 45})) {
      if (const int r = write_pending_prompt(entry, kind); r != 0) return r;
    } else if (kind == for_kind_write_seq) {
      if (entry->prompt_unit != b)
        if (const int r = write_pending_prompt(entry, kind); r != 0) return r;
    } else if (!kind_in(kind, {15, 16, 30, 31, 34, 35, 37, 44})) {
      for__issue_diagnostic(8, 2, "for_lub_mgt", 1122);
    }
  }
  if (b->stmt_flags & stmt_console) {
    // Statements that move no data (REWIND, BACKSPACE, ...) leave the binding as it is, and
    // so does an inquiry.
    if (kind_in(kind, {1, 2, 3, 33})) {
      b->handle = zrt::plat::std_handle(0);
      b->std_handle_kind = 0;
    } else if (kind_in(kind, {4, 5, 14, 30, 36, 38, 42})) {
      b->handle = zrt::plat::std_handle(1);
      b->std_handle_kind = 1;
    } else if (kind == for_kind_open) {
      b->stmt_flags &= static_cast<std::uint8_t>(~stmt_console);
    }
  }
  return 0;
}

int for__next_connected_lub(for_lub** cursor_block, std::int32_t* cursor_key, std::int32_t kind) {
  const std::int32_t key = *cursor_key;
  for_lub* const cb = *cursor_block;
  // A new walk always starts afresh, or a spent allowance would skip the end-of-run close.
  if (key == -1) {
    g_iter_allowance = 4;
  } else {
    if (g_iter_allowance < 1) return 2;
    if (key == g_iter_last_key && cb != nullptr && cb == g_iter_last_block)
      --g_iter_allowance;
    else
      g_iter_allowance = 4;
  }
  g_iter_last_key = key;
  g_iter_last_block = cb;

  auto give = [&](for_lub* b, std::int32_t k) {
    *cursor_block = b;
    *cursor_key = k;
    record_owner(b);
    return for__sync_console_unit(b, kind);
  };

  int slot = 0;
  if (key == -1) {
    slot = 0;
  } else if (key >= 0 && key < for_unit_direct_slots) {
    slot = key + 1;
  } else {
    // Inside a hash bucket: continue after the cursor block, or from the head when the
    // caller has taken the cursor block away.
    const int bucket = for__unit_bucket(key < -6 ? key : key - 6);
    for_lub* next;
    std::int32_t first = 0;
    {
      const chain_hold hold(bucket);
      for_lub* prev = nullptr;
      for_lub* p = for__unit_table[bucket].first;
      while (p && p != cb) {
        prev = p;
        p = p->chain_next;
      }
      if (p) {
        prev = p;
        next = p->chain_next;
      } else {
        prev = nullptr;
        next = for__unit_table[bucket].first;
      }
      while (next && (next->table_flags & tbl_deleted)) {
        for_lub* after = next->chain_next;
        unlink_from_chain(bucket, next, prev);
        next = after;
      }
      first = min_unit_of(bucket);
    }
    if (next) return give(next, for__unit_key(first));
    slot = bucket + 1;
  }

  for (; slot < for_unit_direct_slots; ++slot) {
    for_lub* b = zrt::units::slot_first(slot).load(std::memory_order_acquire);
    if (b && !(b->table_flags & tbl_deleted)) return give(b, slot);
  }
  for (; slot < for_unit_table_slots; ++slot) {
    for_lub* b;
    std::int32_t first = 0;
    {
      const chain_hold hold(slot);
      for_lub* prev = nullptr;
      b = for__unit_table[slot].first;
      while (b && (b->table_flags & tbl_deleted)) {
        for_lub* after = b->chain_next;
        unlink_from_chain(slot, b, prev);
        b = after;
      }
      first = min_unit_of(slot);
    }
    if (b) return give(b, for__unit_key(first));
  }
  *cursor_block = nullptr;
  *cursor_key = -1;
  return 0;
}

int for__allocate_newunit(std::int32_t* unit, std::int32_t type_code) {
  // OPEN statements on several threads draw numbers at once: one number, one unit.
  for__aio_init_once();
  for__unit_table_lock();
  g_newunit_busy = 1;
  int result = 0;
  if (type_code == FOR_TYPE_INT1) {
    if (!g_newunit_bitmap) {
      g_newunit_bitmap = g_newunit_bitmap_storage;
      g_newunit_bitmap[0] = 0xFC000000u;
      g_newunit_bitmap[1] = g_newunit_bitmap[2] = g_newunit_bitmap[3] = 0;
    }
    result = k_err_newunit;
    *unit = -32769;
    for (int i = 0; i < 4 && result != 0; ++i) {
      const std::uint32_t w = g_newunit_bitmap[i];
      if (w == 0xFFFFFFFFu) continue;
      for (int j = 0; j < 32; ++j) {
        const std::uint32_t mask = 1u << (31 - j);
        if (!(w & mask)) {
          g_newunit_bitmap[i] = w | mask;
          *unit = -(32 * i + j + 1);
          result = 0;
          break;
        }
      }
      break;
    }
  } else {
    std::int32_t c = g_newunit_counter;
    if (c < -16384) c = -129;
    result = k_err_newunit;
    *unit = -32769;
    for (; c >= -32767; --c) {
      if (!for__unit_number_free(c)) continue;
      int bucket = for__unit_bucket(c);
      for_lub* b = nullptr;
      for_lub* pred = nullptr;
      {
        const chain_hold hold(bucket);
        for__hash_find_lub(c, &bucket, &b, &pred);
        if (b && b->unit == c && (b->table_flags & tbl_deleted)) {
          unlink_from_chain(bucket, b, pred);
          b = nullptr;
        }
      }
      if (b && b->unit == c) continue;
      *unit = c;
      g_newunit_counter = c - 1;
      result = 0;
      break;
    }
  }
  g_newunit_busy = 0;
  for__unit_table_unlock();
  return result;
}

void for__free_newunit(std::int32_t unit) {
  if (unit > -7 || unit < -128) return;
  for__unit_table_lock();
  if (g_newunit_bitmap) {
    const int n = -unit - 1;
    g_newunit_bitmap[n / 32] &= ~(1u << (31 - n % 32));
  }
  for__unit_table_unlock();
}

}  // extern "C"

namespace {
// A live entry of every registry bucket to start a search after (null: the head), kept
// under the registry lock: the one before the name unregistered last, where a file closed
// and opened again is filed again.  With thousands of files open a bucket's names are
// each a cache miss.
for_shared_file* g_registry_hint[for_unit_hash_slots];
}  // namespace

extern "C" {

int for__register_open_file(for_lub* b) {
  const char* name = b->file_name ? b->file_name : "";
  auto equals_nocase = [](const char* a, const char* z) {
    for (; *a && *z; ++a, ++z) {
      char x = *a, y = *z;
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
      if (x != y) return false;
    }
    return *a == *z;
  };
  // Input and output units on the console share one entry.
  if ((b->access_class == 1 && equals_nocase(name, "CON")) ||
      (equals_nocase(name, "CONIN$") &&
       (zrt::plat::handle_file_type(b->handle) == zrt::plat::file_type_char ||
        zrt::plat::handle_file_type(b->handle) == zrt::plat::file_type_pipe)))
    name = "CONOUT$";
  const std::size_t len = std::strlen(name);
  const int bucket = zrt::units::registry_bucket(name, len);
  for__open_file_registry_lock();
  for_shared_file** link = &for__open_file_table[bucket].head;
  for_shared_file* prev = nullptr;
  // Every name before the hint sorts before it, so a name past the hint is past them too.
  if (for_shared_file* const hint = g_registry_hint[bucket]; hint && std::strcmp(name, hint->name) > 0) {
    prev = hint;
    link = &hint->next;
  }
  while (*link) {
    const int c = std::strcmp(name, (*link)->name);  // compares as unsigned bytes
    if (c == 0) {
      b->shared_file = *link;
      zrt::units::registry_references_ref(*link).fetch_add(1, std::memory_order_relaxed);
      for__open_file_registry_unlock();
      return 0;
    }
    if (c < 0) break;
    prev = *link;
    link = &(*link)->next;
  }
  void* mem = nullptr;
  void* copy = nullptr;
  if (for__vm_get(sizeof(for_shared_file), 0, &mem) != 0 || !mem) {
    for__open_file_registry_unlock();
    return zrt::err::insufficient_memory;
  }
  if (for__vm_get(len + 1, 0, &copy) != 0 || !copy) {
    for__open_file_registry_unlock();
    for__vm_free(mem);
    return zrt::err::insufficient_memory;
  }
  auto* e = static_cast<for_shared_file*>(mem);
  std::memset(e, 0, sizeof *e);
  std::memcpy(copy, name, len + 1);
  e->name = static_cast<char*>(copy);
  e->references = 1;
  e->bucket = bucket;
  e->next = *link;
  e->prev = prev;
  if (*link) (*link)->prev = e;
  *link = e;
  b->shared_file = e;
  for__open_file_registry_unlock();
  return 0;
}

int for__unregister_open_file(for_lub* b) {
  for_shared_file* e = b->shared_file;
  if (!e) return 0;
  for__open_file_registry_lock();
  if (zrt::units::registry_references_ref(e).fetch_sub(1, std::memory_order_relaxed) > 1) {
    for__open_file_registry_unlock();
    return 0;
  }
  if (e->prev)
    e->prev->next = e->next;
  else
    for__open_file_table[e->bucket].head = e->next;
  if (e->next) e->next->prev = e->prev;
  g_registry_hint[e->bucket] = e->prev;
  for__open_file_registry_unlock();
  for__vm_free(e->name);
  for__vm_free(e);
  b->shared_file = nullptr;
  return 0;
}

}  // extern "C"

namespace zrt::units {

void copy_block_state(for_lub* to, const for_lub* from) {
  // The busy word is read on its own: other threads' searches try to claim it meanwhile.
  constexpr std::size_t busy = offsetof(for_lub, busy);
  constexpr std::size_t after_busy = busy + sizeof(for_lub::busy);
  constexpr std::size_t link = offsetof(for_lub, chain_next);
  constexpr std::size_t after = link + sizeof(for_lub::chain_next);
  static_assert(after_busy <= link);
  auto* const dst = reinterpret_cast<unsigned char*>(to);
  const auto* const src = reinterpret_cast<const unsigned char*>(from);
  std::memcpy(dst, src, busy);
  to->busy = busy_word(from).load(std::memory_order_relaxed);
  std::memcpy(dst + after_busy, src + after_busy, link - after_busy);
  std::memcpy(dst + after, src + after, sizeof(for_lub) - after);
  to->chain_next = nullptr;
}

void reset_connection(for_lub* b, unsigned options) {
  if (options & reset_release) {
    if (b->fmt_state) for__vm_free(b->fmt_state);
    if (b->buffer) for__vm_free(b->buffer);
    // A closed block names the shared closed-file text, which is not the block's to free.
    if (b->file_name && b->file_name != for__closed_file_name) for__vm_free(b->file_name);
    // The connection made its registry entry; leaving it would keep a stale reference.
    for__unregister_open_file(b);
    if ((options & reset_close_handle) && !plat::handle_unusable(b->handle) &&
        !plat::is_std_handle(b->handle))
      plat::close_handle(b->handle);
  }
  // The block of a preconnected unit sits in the thread index, which other threads walk
  // under the table lock.
  const bool lock_table = (options & reset_precon_closed) != 0;
  if (lock_table) for__unit_table_lock();
  for_lub kept;
  copy_block_state(&kept, b);
  // The statement object is the block's for good; the words in it go with the connection.
  for_stmt* const stmt = b->stmt;
  for_iocb* const iocb = stmt->iocb;
  // What other threads read without holding the block is never written here: its table
  // links and identity (walks of its chain and of the thread index) and its busy word (the
  // unit's claim, changed only atomically).
  struct span {
    std::size_t at, size;
  };
  static constexpr span untouched[] = {
      {offsetof(for_lub, thread_next), sizeof(for_lub::thread_next)},
      {offsetof(for_lub, thread_key), sizeof(for_lub::thread_key)},
      {offsetof(for_lub, busy), sizeof(for_lub::busy)},
      {offsetof(for_lub, chain_next), sizeof(for_lub::chain_next)},
      {offsetof(for_lub, stmt), sizeof(for_lub::stmt)},
      {offsetof(for_lub, unit), sizeof(for_lub::unit)},
  };
  static_assert(offsetof(for_lub, thread_next) < offsetof(for_lub, thread_key) &&
                offsetof(for_lub, thread_key) < offsetof(for_lub, busy) &&
                offsetof(for_lub, busy) < offsetof(for_lub, chain_next) &&
                offsetof(for_lub, chain_next) < offsetof(for_lub, stmt) &&
                offsetof(for_lub, stmt) < offsetof(for_lub, unit));
  auto* const raw = reinterpret_cast<unsigned char*>(b);
  std::size_t from = 0;
  for (const span& u : untouched) {
    std::memset(raw + from, 0, u.at - from);
    from = u.at + u.size;
  }
  std::memset(raw + from, 0, sizeof *b - from);
  *stmt = for_stmt{};
  b->c_descriptor = -1;
  if (!(options & reset_forget_holder)) {
    b->owner_thread = kept.owner_thread;
    b->table_flags = kept.table_flags & tbl_owner_recorded;
    b->lock = kept.lock;
    stmt->iocb = iocb;
  }
  if (options & reset_keep_table_marks) b->table_flags = kept.table_flags;
  if (options & reset_keep_statement) b->stmt_kind = kept.stmt_kind;
  const int precon = precon_state(&kept);
  if (lock_table) {
    set_precon_state(b, 1);
    b->stmt_flags |= stmt_precon_closed;
    for__unit_table_unlock();
  } else if (precon != 0) {
    set_precon_state(b, (options & reset_keep_redirection) && precon == 2 ? 2 : 1);
  }
  if (options & reset_forget_holder) busy_word(b).store(0, std::memory_order_release);
}

}  // namespace zrt::units
