// Formatted READ from an internal file, and DECODE: the elements of a CHARACTER array (or a
// CHARACTER variable, or a counted buffer) are the records.  The statement reads from a heap
// copy of the internal file and never writes into the file itself.
#include <cstdarg>

#include "core/codes.h"
#include "core/runtime.h"
#include "format/fmt_read.h"
#include "format/fmt_write.h"
#include "format/format.h"
#include "records/internal_file.h"
#include "records/io_stmt.h"
#include "units/units.h"
#include "zorbelrt/fmt_read_dir_int.h"

using namespace zrt::lub;

namespace {

char k_name_any[] = "Internal Formatted Read or DECODE";
char k_name_read[] = "Internal Formatted Read";
char k_name_decode[] = "DECODE";

void set_bit(std::uint8_t& byte, std::uint8_t mask, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// The next element of the internal file; the end of the file when none is left.
int rint_next_record(for_lub* u) {
  if (zrt::records::internal_next_record(u)) return 0;
  u->max_record = 0;
  return zrt::err::end_of_file;
}

bool rint_acquired(for_lub* u, std::uint64_t flags, std::int32_t*) {
  zrt::records::internal_base_options(u, flags);
  // PAD= of the statement counts over the calling program's default.
  set_bit(u->mode_flags, mode_pad_yes, flags & FOR_SF_PAD_ALLOWED);
  u->file_name = k_name_any;
  return false;
}

constexpr for_stmt_desc k_rint_fmt =
    zrt::records::internal_statement_desc(for_kind_read, "for_rint_fmt", rint_acquired);

// The item loop over one call; the work copy goes when the statement is over, whichever
// way it ended.
std::int32_t run(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* slots) {
  for_lub* u = iocb->lub;
  char* copy = u->saved_buf_start ? u->buffer : nullptr;
  const std::int32_t r = zrt::fmt::read_items(iocb, desc, slots, zrt::fmt::internal_read_ops);
  if (!iocb->lub && copy) for__vm_free(copy);
  return r;
}

std::int32_t fail(for_lub* u, int message) {
  zrt::records::internal_copy_end(u, false);
  return zrt::fmt::read_fail(u, message, message);
}

}  // namespace

namespace zrt::fmt {
const read_ops internal_read_ops = {rint_next_record, nullptr};
}  // namespace zrt::fmt

extern "C" {

std::int32_t for_read_int_fmt(for_iocb* iocb, for_stmt_flags flags, const for_item_desc* items,
                              const std::uint64_t* args, const void* format, ...) {
  flags = zrt::valid_flags(flags);
  ZRT_STMT_KEYWORDS(flags, format, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r =
          for__start_io_statement(&k_rint_fmt, iocb, zrt::unit::internal, flags, kw, kwv, &u))
    return r;
  u->stmt->fmt_stmt_flags = (flags & FOR_SF_REMAP_REAL) ? fstmt_remap_real : 0;
  u->fmt_record_flags = 0;
  u->stmt->xfer_flags = static_cast<std::uint8_t>(
      u->stmt->xfer_flags & ~(xfer_size_given | xfer_eor_pending | xfer_dt_skip_pending));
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
  u->file_name = counted ? k_name_decode : k_name_read;
  if (const int r = zrt::records::internal_copy_begin(u, file, form, shape, counted))
    return fail(u, r);
  u->pending_skip = 0;
  if (u->max_record < 1) return fail(u, zrt::err::end_of_file);
  return run(iocb, desc, args);
}

std::int32_t for_read_int_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                   const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  if (iocb->lub->max_record < 1) return fail(iocb->lub, zrt::err::end_of_file);
  return run(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

}  // extern "C"
