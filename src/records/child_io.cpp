// The frame of a child data transfer: the parent's state saved around a user procedure.
#include "records/child_io.h"

#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "zorbelrt/dope_vector.h"

using namespace zrt::lub;

namespace zrt::records {

namespace {
// Record-layer marks that belong to the statement rather than to the record: the child's
// statements set and clear them, the parent gets its own back.
constexpr std::uint8_t k_statement_record_marks = rec_first_piece_pending | rec_from_item;
constexpr std::int32_t k_child_failed = 127;
}  // namespace

int child_begin(for_lub* u, bool fresh_state, for_child_save** out) {
  *out = nullptr;
  void* mem = nullptr;
  if (for__vm_get(sizeof(for_child_save), 0, &mem) != 0 || !mem) return err::insufficient_memory;
  auto* f = static_cast<for_child_save*>(mem);
  std::memset(f, 0, sizeof *f);
  f->iomsg = u->iomsg;
  f->iomsg_length = u->iomsg_length;
  f->nml_saved_buffer = u->nml_saved_buffer;
  f->nml_designators = u->nml_designators;
  f->item_data = u->item_data;
  f->item_data_len = u->item_data_len;
  f->fmt_state = u->fmt_state;
  f->lis_state = u->lis_state;
  f->iocb = u->iocb;
  f->owner_thread = u->owner_thread;
  f->record_type = u->record_type;
  f->organization = u->organization;
  f->carriage_control = u->carriage_control;
  f->delim = u->delim;
  f->delim_conn = u->delim_conn;
  f->sign = u->sign;
  f->sign_conn = u->sign_conn;
  f->decimal = u->decimal;
  f->decimal_conn = u->decimal_conn;
  f->conn_flags = u->conn_flags;
  f->access_flags = u->access_flags;
  f->mode_flags = u->mode_flags;
  f->return_flags = u->return_flags;
  f->status_flags = u->status_flags;
  f->io_flags = u->io_flags;
  f->override_flags = u->override_flags;
  f->busy = u->busy;
  f->xfer_flags = u->xfer_flags;
  f->record_flags = u->record_flags;
  f->fresh_state = fresh_state && u->fmt_state != nullptr;
  if (f->fresh_state) {
    // The first word of a transfer-state block points back at its unit.
    for_lub* self = u;
    std::memcpy(f->state, &self, sizeof self);
    u->fmt_state = u->lis_state = f->state;
  }
  f->prev = static_cast<for_child_save*>(u->child_save_last);
  if (f->prev)
    f->prev->next = f;
  else
    u->child_save_first = f;
  u->child_save_last = f;
  ++u->child_depth;
  *out = f;
  return 0;
}

int child_end(for_lub* u, for_child_save* f) {
  u->iomsg = f->iomsg;
  u->iomsg_length = f->iomsg_length;
  u->nml_saved_buffer = f->nml_saved_buffer;
  u->nml_designators = f->nml_designators;
  u->item_data = f->item_data;
  u->item_data_len = f->item_data_len;
  u->fmt_state = f->fmt_state;
  u->lis_state = f->lis_state;
  u->iocb = f->iocb;
  if (u->iocb) u->iocb->lub = u;
  u->owner_thread = f->owner_thread;
  u->record_type = f->record_type;
  u->organization = f->organization;
  u->carriage_control = f->carriage_control;
  u->delim = f->delim;
  u->delim_conn = f->delim_conn;
  u->sign = f->sign;
  u->sign_conn = f->sign_conn;
  u->decimal = f->decimal;
  u->decimal_conn = f->decimal_conn;
  u->conn_flags = f->conn_flags;
  u->access_flags = f->access_flags;
  u->mode_flags = f->mode_flags;
  u->return_flags = f->return_flags;
  u->status_flags = f->status_flags;
  u->io_flags = f->io_flags;
  u->override_flags = f->override_flags;
  u->busy = f->busy;
  u->xfer_flags = f->xfer_flags;
  u->record_flags = static_cast<std::uint8_t>((u->record_flags & ~k_statement_record_marks) |
                                              (f->record_flags & k_statement_record_marks));
  // Frames nest strictly: this one is the last of the chain.
  u->child_save_last = f->prev;
  if (f->prev)
    f->prev->next = nullptr;
  else
    u->child_save_first = nullptr;
  if (u->child_depth) --u->child_depth;
  return for__vm_free(f);
}

std::int32_t child_unit_number(const for_lub* u) {
  return u->unit == unit::internal ? unit::child_parent : u->unit;
}

void child_iomsg_open(const for_lub* u, child_iomsg* m) {
  m->local[0] = '\0';
  m->statement_variable = u->iomsg && u->iomsg_length > 0 && !(u->xfer_flags & xfer_iomsg_owned);
  m->text = m->statement_variable ? u->iomsg : m->local;
  m->length =
      m->statement_variable ? static_cast<std::int64_t>(u->iomsg_length) : child_iomsg_local_length;
}

void free_owned_iomsg(for_lub* u) {
  if (!(u->xfer_flags & xfer_iomsg_owned)) return;
  for__vm_free(u->iomsg);
  u->iomsg = nullptr;
  u->iomsg_length = 0;
  u->xfer_flags &= static_cast<std::uint8_t>(~xfer_iomsg_owned);
}

bool child_outcome(for_lub* u, const child_iomsg& m, std::int32_t iostat, std::int32_t* msg_out,
                   std::int32_t* iostat_out) {
  if (iostat == 0) return false;
  if (!m.statement_variable) {
    free_owned_iomsg(u);
    const std::size_t n = strnlen(m.local, child_iomsg_local_length);
    void* buf = nullptr;
    if (for__vm_get(n + 1, 0, &buf) != 0 || !buf) {
      *msg_out = *iostat_out = err::insufficient_memory;
      return true;
    }
    std::memcpy(buf, m.local, n);
    static_cast<char*>(buf)[n] = ' ';
    u->iomsg = static_cast<char*>(buf);
    u->iomsg_length = n + 1;
    u->xfer_flags |= xfer_iomsg_owned;
  }
  if (iostat < 0 && iostat != -1 && iostat != -2) return false;
  *msg_out = k_child_failed;
  *iostat_out = iostat;
  return true;
}

bool run_child_unformatted(for_lub* u, const for_io_item& item, std::int32_t* msg_out,
                           std::int32_t* iostat_out) {
  for_child_save* f = nullptr;
  if (const int r = child_begin(u, false, &f)) {
    *msg_out = *iostat_out = r;
    return true;
  }
  child_iomsg m;
  child_iomsg_open(u, &m);
  std::int32_t unit = child_unit_number(u);
  std::int32_t iostat = 0;
  auto proc = reinterpret_cast<for_udio_unformatted_proc>(child_procedure(item));
  proc(item.address, &unit, &iostat, m.text, m.length);
  if (const int r = child_end(u, f)) {
    *msg_out = *iostat_out = r;
    return true;
  }
  return child_outcome(u, m, iostat, msg_out, iostat_out);
}

bool run_child_formatted(for_lub* u, const for_io_item& item, const char* iotype,
                         std::int64_t iotype_length, void* v_list, std::int32_t* msg_out,
                         std::int32_t* iostat_out, void (*before_restore)(for_lub*)) {
  for_child_save* f = nullptr;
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
  proc(item.address, &unit, iotype, v_list ? v_list : static_cast<void*>(&empty_list), &iostat,
       m.text, iotype_length, m.length);
  if (before_restore) before_restore(u);
  if (const int r = child_end(u, f)) {
    *msg_out = *iostat_out = r;
    return true;
  }
  return child_outcome(u, m, iostat, msg_out, iostat_out);
}

}  // namespace zrt::records
