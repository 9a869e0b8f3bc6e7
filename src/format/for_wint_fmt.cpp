// Formatted WRITE into an internal file, and ENCODE: the elements of a CHARACTER array (or a
// CHARACTER variable, or a counted buffer) are the records.  The statement writes into a
// heap copy of the whole internal file and stores it back at its end and at every error exit.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "format/fmt_write.h"
#include "format/format.h"
#include "records/io_stmt.h"
#include "units/units.h"
#include "zorbelrt/fmt_write.h"

using namespace zrt::lub;
using namespace zrt::fmt;

namespace {

constexpr int k_invalid = 48;
constexpr int k_too_many_records = 27;

char k_name_any[] = "Internal Formatted Write or ENCODE";
char k_name_write[] = "Internal Formatted Write";
char k_name_encode[] = "ENCODE";

void set_bit(std::uint8_t& byte, std::uint8_t mask, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// The work copy goes back into the internal file and is freed; the positions move onto the
// internal file's own storage.  A child statement leaves its parent's copy alone.
void give_up_copy(for_lub* u) {
  if (!u->saved_buf_start || u->child_depth != 0) return;
  char* own = u->saved_buf_start;
  char* copy = u->buffer;
  if (copy && u->internal_len) std::memcpy(own, copy, static_cast<std::size_t>(u->internal_len));
  auto move = [&](char*& p) {
    if (p && copy) p = own + (p - copy);
  };
  move(u->cursor);
  move(u->record_start);
  move(u->data_end);
  move(u->output_high);
  if (copy) for__vm_free(copy);
  u->buffer = own;
  u->saved_buf_start = nullptr;
}

int int_finish_record(for_lub*) { return 0; }

// The next element of the internal file; 27 when none is left.
int int_start_record(for_lub* u) {
  char* const end_of_file = u->buffer + u->internal_len;
  if (u->max_record <= 1 || u->data_end >= end_of_file) {
    u->max_record = 0;
    return k_too_many_records;
  }
  --u->max_record;
  u->cursor = u->record_start = u->data_end;
  char* next = u->data_end + u->recl;
  if (next > end_of_file) next = end_of_file;
  u->data_end = next;
  std::memset(u->cursor, ' ', static_cast<std::size_t>(u->data_end - u->cursor));
  u->output_high = u->cursor;
  return 0;
}

int int_end(for_lub* u) {
  give_up_copy(u);
  return 0;
}

bool wint_acquired(for_lub* u, std::uint64_t flags, std::int32_t*) {
  set_bit(u->option_flags, opt_cc_fortran_tty, flags & FOR_SF_CC_FORTRAN_TTY);
  set_bit(u->option_flags, opt_pad_allowed, flags & FOR_SF_PAD_ALLOWED);
  set_bit(u->option_flags, opt_alt_defaults, flags & FOR_SF_ALT_DEFAULTS);
  u->file_name = k_name_any;
  return false;
}

constexpr for_stmt_desc k_wint_fmt = {
    .kind = for_kind_write,
    .access = 0,
    .status = 0,
    .form = 0,
    .formatted = true,
    .eor = false,
    .internal_file = true,
    .option_scopes = 0,
    .checks = 0,
    .source = "for_wint_fmt",
    .on_acquired = wint_acquired,
    .on_connected = nullptr,
};

}  // namespace

namespace zrt::fmt {

bool contiguous_section(const for_io_shape& s, std::int64_t elem) {
  std::int64_t step = elem;
  for (int d = 0; d < s.rank; ++d) {
    const std::int64_t extent =
        s.dim[d].upper >= s.dim[d].lower ? s.dim[d].upper - s.dim[d].lower + 1 : 0;
    if (extent == 0) return true;  // empty: nothing lies between its elements
    if (extent > 1 && s.dim[d].stride != step) return false;
    step *= extent;
  }
  return true;
}

const write_ops internal_write_ops = {write_kind::internal, int_finish_record, int_start_record,
                                      int_end, give_up_copy};
}  // namespace zrt::fmt

extern "C" {

std::int32_t for_write_int_fmt(for_iocb* iocb, for_stmt_flags flags, const for_item_desc* items,
                               const std::uint64_t* args, const void* format, ...) {
  flags = zrt::valid_flags(flags);
  ZRT_STMT_KEYWORDS(flags, format, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r =
          for__start_io_statement(&k_wint_fmt, iocb, zrt::unit::internal, flags, kw, kwv, &u))
    return r;
  const write_ops& ops = internal_write_ops;
  u->empty_item_pending = 0;
  u->reversion_done = 0;
  u->list_ended_at_reversion = 0;
  u->fmt_stmt_flags = (flags & FOR_SF_REMAP_REAL) ? fstmt_remap_real : 0;
  u->xfer_flags =
      static_cast<std::uint8_t>(u->xfer_flags & ~(xfer_dt_skip_pending | xfer_record_has_output));
  const bool diagnose = !(u->return_flags & (ret_err | ret_end | ret_eor));
  if (const int r = write_begin(u, flags, format, (flags & FOR_SF_FMT_TEXT) != 0, diagnose))
    return write_fail(u, ops, r, r);

  const auto* desc = reinterpret_cast<const std::uint8_t*>(items);
  const std::uint8_t form = desc[1];
  for_io_item file{};
  for_io_shape shape{};
  if (const int r = for__next_io_item(&desc, &args, &file, &shape)) return write_fail(u, ops, r, r);
  const bool counted = file.type_code == FOR_TYPE_INT1;
  const bool array = !counted && (form == 5 || form == 6 || form == 7 || form == 8);
  u->file_name = counted ? k_name_encode : k_name_write;
  const std::uint64_t total =
      static_cast<std::int64_t>(file.byte_length) < 0 ? 0 : file.byte_length;
  const std::uint64_t elem =
      file.element_length > 0 ? static_cast<std::uint64_t>(file.element_length) : 0;
  if ((form == 7 || form == 8) && !contiguous_section(shape, static_cast<std::int64_t>(elem)))
    return write_fail(u, ops, k_invalid, k_invalid);
  const std::uint64_t first = counted ? total : std::min(elem, total);
  const std::uint64_t records = array ? (elem ? total / elem : 0) : 1;

  void* mem = nullptr;
  if (const int r = for__vm_get(total ? total : 1, 0, &mem)) return write_fail(u, ops, r, r);
  if (total) std::memcpy(mem, file.address, static_cast<std::size_t>(total));
  u->saved_buf_start = static_cast<char*>(file.address);
  u->internal_len = total;
  u->buffer = static_cast<char*>(mem);
  u->buffer_size = total;
  u->record_size = first;
  if (array) u->recl = elem;
  u->max_record = records;
  u->cursor = u->record_start = u->output_high = u->buffer;
  u->data_end = u->buffer + first;
  if (records >= 1 && first) std::memset(u->buffer, ' ', static_cast<std::size_t>(first));
  if (records < 1) {
    // No record to write: nothing changes.
    give_up_copy(u);
    u->fmt_stmt_flags = 0;
    const std::int32_t r = for__release_lub(u->unit);
    if (iocb) iocb->lub = nullptr;
    return r;
  }
  return write_items(iocb, desc, args, ops);
}

std::int32_t for_write_int_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                    const std::uint64_t* args) {
  return write_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args,
                     zrt::fmt::internal_write_ops);
}

}  // extern "C"
