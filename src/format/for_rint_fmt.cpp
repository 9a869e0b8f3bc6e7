// Formatted READ from an internal file, and DECODE: the elements of a CHARACTER array (or a
// CHARACTER variable, or a counted buffer) are the records.  The statement reads from a heap
// copy of the internal file and never writes into the file itself.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "format/fmt_read.h"
#include "format/fmt_write.h"
#include "format/format.h"
#include "records/io_stmt.h"
#include "units/units.h"
#include "zorbelrt/fmt_read_dir_int.h"

using namespace zrt::lub;

namespace {

constexpr int k_end_of_file = 24;
constexpr int k_invalid = 48;

char k_name_any[] = "Internal Formatted Read or DECODE";
char k_name_read[] = "Internal Formatted Read";
char k_name_decode[] = "DECODE";

void set_bit(std::uint8_t& byte, std::uint8_t mask, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// The next element of the internal file; 24 when none is left.
int rint_next_record(for_lub* u) {
  char* const end_of_file = u->buffer + u->internal_len;
  if (u->max_record <= 1 || u->data_end >= end_of_file) {
    u->max_record = 0;
    return k_end_of_file;
  }
  --u->max_record;
  u->cursor = u->record_start = u->data_end;
  u->data_end = std::min(u->data_end + u->recl, end_of_file);
  return 0;
}

constexpr zrt::fmt::read_ops k_rint_ops = {rint_next_record, nullptr};

bool rint_acquired(for_lub* u, std::uint64_t flags, std::int32_t*) {
  set_bit(u->option_flags, opt_cc_fortran_tty, flags & FOR_SF_CC_FORTRAN_TTY);
  set_bit(u->option_flags, opt_pad_allowed, flags & FOR_SF_PAD_ALLOWED);
  set_bit(u->option_flags, opt_alt_defaults, flags & FOR_SF_ALT_DEFAULTS);
  // PAD= of the statement counts over the calling program's default.
  set_bit(u->mode_flags, mode_pad_yes, flags & FOR_SF_PAD_ALLOWED);
  u->file_name = k_name_any;
  return false;
}

constexpr for_stmt_desc k_rint_fmt = {
    .kind = for_kind_read,
    .access = 0,
    .status = 0,
    .form = 0,
    .formatted = true,
    .eor = false,
    .internal_file = true,
    .option_scopes = 0,
    .checks = 0,
    .source = "for_rint_fmt",
    .on_acquired = rint_acquired,
    .on_connected = nullptr,
};

// The item loop over one call; the work copy goes when the statement is over, whichever
// way it ended.
std::int32_t run(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* slots) {
  for_lub* u = iocb->lub;
  char* copy = u->saved_buf_start ? u->buffer : nullptr;
  const std::int32_t r = zrt::fmt::read_items(iocb, desc, slots, k_rint_ops);
  if (!iocb->lub && copy) for__vm_free(copy);
  return r;
}

std::int32_t fail(for_lub* u, int message) {
  if (u->saved_buf_start && u->buffer) for__vm_free(u->buffer);
  u->buffer = u->cursor = u->record_start = u->data_end = nullptr;
  u->saved_buf_start = nullptr;
  return zrt::fmt::read_fail(u, message, message);
}

}  // namespace

extern "C" {

std::int32_t for_read_int_fmt(for_iocb* iocb, for_stmt_flags flags, const for_item_desc* items,
                              const std::uint64_t* args, const void* format, ...) {
  flags = zrt::valid_flags(flags);
  ZRT_STMT_KEYWORDS(flags, format, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r =
          for__start_io_statement(&k_rint_fmt, iocb, zrt::unit::internal, flags, kw, kwv, &u))
    return r;
  u->fmt_stmt_flags = (flags & FOR_SF_REMAP_REAL) ? fstmt_remap_real : 0;
  u->xfer_flags = static_cast<std::uint8_t>(
      u->xfer_flags & ~(xfer_size_given | xfer_eor_pending | xfer_dt_skip_pending));
  set_bit(u->mode_flags, mode_pending_tab, u->mode_flags & mode_pad_yes);
  const bool diagnose = !(u->return_flags & (ret_err | ret_end | ret_eor));
  if (const int r = zrt::fmt::read_begin(u, format, (flags & FOR_SF_FMT_TEXT) != 0, diagnose))
    return fail(u, r);
  // The blank mode comes from the calling program's option alone.
  auto* st = static_cast<for_fmt_state*>(u->fmt_state);
  st->edit_modes = (u->option_flags & opt_cc_fortran_tty) ? zrt::fmt::mode_bz : zrt::fmt::mode_bn;

  const auto* desc = reinterpret_cast<const std::uint8_t*>(items);
  const std::uint8_t form = desc[1];
  for_io_item file{};
  for_io_shape shape{};
  if (const int r = for__next_io_item(&desc, &args, &file, &shape)) return fail(u, r);
  const bool counted = file.type_code == FOR_TYPE_INT1;
  const bool array = !counted && form >= 5 && form <= 8;
  u->file_name = counted ? k_name_decode : k_name_read;
  const std::uint64_t total =
      static_cast<std::int64_t>(file.byte_length) < 0 ? 0 : file.byte_length;
  const std::uint64_t elem =
      file.element_length > 0 ? static_cast<std::uint64_t>(file.element_length) : 0;
  if ((form == 7 || form == 8) &&
      !zrt::fmt::contiguous_section(shape, static_cast<std::int64_t>(elem)))
    return fail(u, k_invalid);
  const std::uint64_t first = counted ? total : std::min(elem, total);
  const std::uint64_t records = array ? (elem ? total / elem : 0) : 1;
  void* mem = nullptr;
  if (const int r = for__vm_get(total ? total : 1, 0, &mem)) return fail(u, r);
  if (total) std::memcpy(mem, file.address, static_cast<std::size_t>(total));
  u->saved_buf_start = static_cast<char*>(file.address);
  u->internal_len = total;
  u->buffer = static_cast<char*>(mem);
  u->record_size = first;
  if (array) u->recl = elem;
  u->max_record = records;
  u->cursor = u->record_start = u->output_high = u->buffer;
  u->data_end = u->buffer + first;
  u->pending_skip = 0;
  if (records < 1) return fail(u, k_end_of_file);
  return run(iocb, desc, args);
}

std::int32_t for_read_int_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                   const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  if (iocb->lub->max_record < 1) return fail(iocb->lub, k_end_of_file);
  return run(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

}  // extern "C"
