// The frame of a child data transfer: the parent's state saved around a user procedure.
#include "records/child_io.h"

#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "units/units.h"
#include "zorbelrt/dope_vector.h"

using namespace zrt::lub;

namespace zrt::records {

namespace {
// Record-layer marks that belong to the statement rather than to the record: the child's
// statements set and clear them, the parent gets its own back.
constexpr std::uint8_t k_statement_record_marks = rec_first_piece_pending | rec_from_item;
// The message number child_outcome gives for a failed child; the child's own status travels
// separately as iostat.
constexpr std::int32_t k_child_failed = 127;

// Takes a copy of the unit's fields that restore puts back. The format position is copied by value
// as well, since fmt_state is just a pointer and the block behind it can change.
for_child_parent capture(const for_lub* u) {
  for_child_parent p{};
  p.nml_saved_buffer = u->nml_saved_buffer;
  p.fmt_state = u->fmt_state;
  p.lis_state = u->lis_state;
  if (const auto* st = static_cast<const for_fmt_state*>(u->fmt_state)) {
    p.fmt_start = st->fmt_start;
    p.fmt_cur = st->fmt_cur;
    p.repeat_left = st->repeat_left;
    p.runtime_compiled = (st->stmt_flags & fmt::sf_runtime_compiled) != 0;
  }
  p.owner_thread = u->owner_thread;
  p.record_type = u->record_type;
  p.organization = u->organization;
  p.carriage_control = u->carriage_control;
  p.delim = u->delim;
  p.delim_conn = u->delim_conn;
  p.sign = u->sign;
  p.sign_conn = u->sign_conn;
  p.decimal = u->decimal;
  p.decimal_conn = u->decimal_conn;
  p.conn_flags = u->conn_flags;
  p.access_flags = u->access_flags;
  p.mode_flags = u->mode_flags;
  p.return_flags = u->return_flags;
  p.status_flags = u->status_flags;
  p.io_flags = u->io_flags;
  p.override_flags = u->override_flags;
  p.busy = zrt::units::busy_word(u).load(std::memory_order_relaxed);
  p.record_flags = u->record_flags;
  return p;
}

// Called with u->stmt back at the parent's statement object.
void restore(for_lub* u, const for_child_parent& p) {
  u->nml_saved_buffer = p.nml_saved_buffer;
  u->fmt_state = p.fmt_state;
  u->lis_state = p.lis_state;
  // fmt_state has just been put back, so this writes to the parent's block and not to the child's.
  if (auto* st = static_cast<for_fmt_state*>(u->fmt_state)) {
    st->fmt_start = p.fmt_start;
    st->fmt_cur = p.fmt_cur;
    st->repeat_left = p.repeat_left;
    // One bit comes from the saved copy; the other statement flags stay as they are now.
    st->stmt_flags = static_cast<std::uint8_t>(
        (st->stmt_flags & ~fmt::sf_runtime_compiled) |
        (p.runtime_compiled ? fmt::sf_runtime_compiled : 0));
  }
  if (u->stmt->iocb) u->stmt->iocb->lub = u;
  u->owner_thread = p.owner_thread;
  u->record_type = p.record_type;
  u->organization = p.organization;
  u->carriage_control = p.carriage_control;
  u->delim = p.delim;
  u->delim_conn = p.delim_conn;
  u->sign = p.sign;
  u->sign_conn = p.sign_conn;
  u->decimal = p.decimal;
  u->decimal_conn = p.decimal_conn;
  u->conn_flags = p.conn_flags;
  u->access_flags = p.access_flags;
  u->mode_flags = p.mode_flags;
  u->return_flags = p.return_flags;
  u->status_flags = p.status_flags;
  // Records the child finished may be held in the buffer: that mark is the buffer's.
  u->io_flags =
      static_cast<std::uint8_t>((p.io_flags & ~io_out_buffered) | (u->io_flags & io_out_buffered));
  u->override_flags = p.override_flags;
  zrt::units::busy_word(u).store(p.busy, std::memory_order_relaxed);
  // The reverse of the mix for io_flags: the child's record flags are kept and just the two
  // statement marks return to the parent's values.
  u->record_flags = static_cast<std::uint8_t>((u->record_flags & ~k_statement_record_marks) |
                                              (p.record_flags & k_statement_record_marks));
}

// Ends the frame on every way out of a child call.
class child_scope {
 public:
  // Takes over a frame that child_begin has already opened.
  child_scope(for_lub* u, for_child_save* f) : u_(u), f_(f) {}
  // A copy would end and free the same frame twice.
  child_scope(const child_scope&) = delete;
  child_scope& operator=(const child_scope&) = delete;
  // Covers leaving by an exception; a destructor has no way to report the result, so it is
  // dropped.
  ~child_scope() { (void)finish(); }
  int finish() {
    if (!f_) return 0;
    for_child_save* f = f_;
    // Cleared before the call, so the destructor does nothing after an explicit finish.
    f_ = nullptr;
    return child_end(u_, f);
  }

 private:
  for_lub* u_;
  for_child_save* f_;
};

}  // namespace

// Opens a frame that child_end must close. Allocation comes first, so on failure the unit is
// unchanged and *out is null.
int child_begin(for_lub* u, bool fresh_state, for_child_save** out) {
  *out = nullptr;
  void* mem = nullptr;
  if (for__vm_get(sizeof(for_child_save), 0, &mem) != 0 || !mem) return err::insufficient_memory;
  auto* f = static_cast<for_child_save*>(mem);
  std::memset(f, 0, sizeof *f);
  // Must come before fmt_state and lis_state are redirected, or the parent's pointers would be
  // lost.
  f->parent = capture(u);
  f->fresh_state = fresh_state && u->fmt_state != nullptr;
  if (f->fresh_state) {
    // The first word of a transfer-state block points back at its unit.
    for_lub* self = u;
    std::memcpy(f->state, &self, sizeof self);
    // Both states share the block inside the frame, so the pointers are good only until child_end
    // frees it.
    u->fmt_state = u->lis_state = f->state;
  }
  f->parent_stmt = u->stmt;
  f->prev = static_cast<for_child_save*>(u->stmt->child_save_last);
  if (f->prev)
    f->prev->next = f;
  else
    u->stmt->child_save_first = f;
  u->stmt->child_save_last = f;
  // Copied after the frame is linked, so the child's statement already names f as the last frame.
  // A nested child_begin then finds f as its prev.
  f->stmt = *u->stmt;
  u->stmt = &f->stmt;
  ++u->child_depth;
  *out = f;
  return 0;
}

// The statement pointer goes back first, because restore and the unlinking both work through
// u->stmt. The frame holds the child's statement and is therefore freed last.
int child_end(for_lub* u, for_child_save* f) {
  u->stmt = f->parent_stmt;
  restore(u, f->parent);
  // Frames nest strictly: this one is the last of the chain.
  u->stmt->child_save_last = f->prev;
  if (f->prev)
    f->prev->next = nullptr;
  else
    u->stmt->child_save_first = nullptr;
  // The test keeps an unsigned depth from wrapping below zero.
  if (u->child_depth) --u->child_depth;
  return for__vm_free(f);
}

std::int32_t child_unit_number(const for_lub* u) {
  return u->unit == unit::internal ? unit::child_parent : u->unit;
}

// Chooses where the child writes its message: the statement's own variable if it has one, else the
// local buffer. text may point into m itself, so m must stay in place until the outcome is read.
void child_iomsg_open(const for_lub* u, child_iomsg* m) {
  const for_stmt* const s = u->stmt;
  m->local[0] = '\0';
  // Text the library allocated for an earlier child does not count as the user's variable.
  m->statement_variable = s->iomsg && s->iomsg_length > 0 && !(s->xfer_flags & xfer_iomsg_owned);
  m->text = m->statement_variable ? s->iomsg : m->local;
  m->length =
      m->statement_variable ? static_cast<std::int64_t>(s->iomsg_length) : child_iomsg_local_length;
}

// Frees without testing xfer_iomsg_owned, so the caller must know that the text is the library's
// own and not a user variable.
void free_iomsg_copy(for_stmt* s) {
  for__vm_free(s->iomsg);
  s->iomsg = nullptr;
  s->iomsg_length = 0;
  s->xfer_flags &= static_cast<std::uint8_t>(~xfer_iomsg_owned);
}

// True means the statement must report an error or end condition. Status 5 gives message 127 and
// iostat 5, -1 and -2 are reported the same way, and 0 gives false. Call it after the frame has
// ended, so the text lands on the parent's statement.
bool child_outcome(for_lub* u, const child_iomsg& m, std::int32_t iostat, std::int32_t* msg_out,
                   std::int32_t* iostat_out) {
  if (iostat == 0) return false;
  if (!m.statement_variable) {
    free_owned_iomsg(u);
    // At most the buffer's characters (no NUL needed), trailing blanks dropped.
    std::size_t n = strnlen(m.local, child_iomsg_local_length);
    while (n > 0 && m.local[n - 1] == ' ') --n;
    void* buf = nullptr;
    // Room for one blank and the terminator: "Failed" has n 6 and takes 8 bytes, while
    // iomsg_length stays 6.
    if (for__vm_get(n + 2, 0, &buf) != 0 || !buf) {
      *msg_out = *iostat_out = err::insufficient_memory;
      return true;
    }
    std::memcpy(buf, m.local, n);
    static_cast<char*>(buf)[n] = ' ';
    static_cast<char*>(buf)[n + 1] = '\0';
    u->stmt->iomsg = static_cast<char*>(buf);
    u->stmt->iomsg_length = n;
    u->stmt->xfer_flags |= xfer_iomsg_owned;
  }
  // Other negative values do not count as a failure, though the text stored above stays.
  if (iostat < 0 && iostat != -1 && iostat != -2) return false;
  *msg_out = k_child_failed;
  *iostat_out = iostat;
  return true;
}

// Runs the user's procedure between child_begin and finish. True means that the frame or the child
// failed and both outputs are set.
bool run_child_unformatted(for_lub* u, const for_io_item& item, std::int32_t* msg_out,
                           std::int32_t* iostat_out) {
  for_child_save* f = nullptr;
  if (const int r = child_begin(u, false, &f)) {
    *msg_out = *iostat_out = r;
    return true;
  }
  child_iomsg m;
  child_iomsg_open(u, &m);
  // A local copy, since the procedure receives its address and could change it.
  std::int32_t unit = child_unit_number(u);
  std::int32_t iostat = 0;
  auto proc = reinterpret_cast<for_udio_unformatted_proc>(child_procedure(item));
  child_scope scope(u, f);
  proc(item.address, &unit, &iostat, m.text, m.length);
  // Ended by hand to get the result; a failure here takes precedence over the child's own status.
  if (const int r = scope.finish()) {
    *msg_out = *iostat_out = r;
    return true;
  }
  return child_outcome(u, m, iostat, msg_out, iostat_out);
}

bool run_child_formatted(for_lub* u, const for_io_item& item, const char* iotype,
                         std::int64_t iotype_length, void* v_list, std::int32_t* msg_out,
                         std::int32_t* iostat_out) {
  for_child_save* f = nullptr;
  // Asks for fresh state, so the child's formatting does not move the parent's place in its
  // format.
  if (const int r = child_begin(u, true, &f)) {
    *msg_out = *iostat_out = r;
    return true;
  }
  child_iomsg m;
  child_iomsg_open(u, &m);
  std::int32_t unit = child_unit_number(u);
  std::int32_t iostat = 0;
  // No v-list: an empty rank-1 descriptor whose base is all ones.
  DOPE_VECTOR_N(1)
  empty_list{reinterpret_cast<void*>(~std::uintptr_t{0}), 0, 0, 0, 1, 0, {{0, 0, 0}}};
  auto proc = reinterpret_cast<for_udio_formatted_proc>(child_procedure(item));
  child_scope scope(u, f);
  // The lengths of iotype and the message text come at the end, in the order of those two
  // arguments.
  proc(item.address, &unit, iotype, v_list ? v_list : static_cast<void*>(&empty_list), &iostat,
       m.text, iotype_length, m.length);
  if (const int r = scope.finish()) {
    *msg_out = *iostat_out = r;
    return true;
  }
  return child_outcome(u, m, iostat, msg_out, iostat_out);
}

}  // namespace zrt::records
