// Formatted WRITE into an internal file, and ENCODE: the elements of a CHARACTER array (or a
// CHARACTER variable, or a counted buffer) are the records.  The statement writes into a
// heap copy of the whole internal file and stores it back at its end and at every error exit.
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "format/fmt_write.h"
#include "format/format.h"
#include "records/internal_file.h"
#include "records/io_stmt.h"
#include "units/units.h"
#include "zorbelrt/fmt_write.h"

using namespace zrt::lub;
using namespace zrt::fmt;

namespace {

char k_name_any[] = "Internal Formatted Write or ENCODE";
char k_name_write[] = "Internal Formatted Write";
char k_name_encode[] = "ENCODE";

// The work copy goes back into the internal file and is freed.
void give_up_copy(for_lub* u) { zrt::records::internal_copy_end(u, true); }

int int_finish_record(for_lub*) { return 0; }

// The next element of the internal file; too many records when none is left.
int int_start_record(for_lub* u) {
  if (!zrt::records::internal_next_record(u)) {
    u->max_record = 0;
    return zrt::err::too_many_records;
  }
  std::memset(u->cursor, ' ', static_cast<std::size_t>(u->data_end - u->cursor));
  u->output_high = u->cursor;
  return 0;
}

int int_end(for_lub* u) {
  give_up_copy(u);
  return 0;
}

bool wint_acquired(for_lub* u, std::uint64_t flags, std::int32_t*) {
  zrt::records::internal_base_options(u, flags);
  u->file_name = k_name_any;
  return false;
}

constexpr for_stmt_desc k_wint_fmt =
    zrt::records::internal_statement_desc(for_kind_write, "for_wint_fmt", wint_acquired);

}  // namespace

namespace zrt::fmt {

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
  u->stmt->empty_item_pending = 0;
  u->stmt->reversion_done = 0;
  u->stmt->list_ended_at_reversion = 0;
  u->stmt->fmt_stmt_flags = (flags & FOR_SF_REMAP_REAL) ? fstmt_remap_real : 0;
  u->fmt_record_flags = 0;
  u->stmt->xfer_flags = static_cast<std::uint8_t>(u->stmt->xfer_flags &
                                                  ~(xfer_dt_skip_pending | xfer_record_has_output));
  const bool diagnose = !(u->return_flags & (ret_err | ret_end | ret_eor));
  if (const int r = write_begin(u, flags, format, (flags & FOR_SF_FMT_TEXT) != 0, diagnose))
    return write_fail(u, ops, r, r);

  const auto* desc = reinterpret_cast<const std::uint8_t*>(items);
  const std::uint8_t form = desc[1];
  for_io_item file{};
  for_io_shape shape{};
  if (const int r = for__next_io_item(&desc, &args, &file, &shape)) return write_fail(u, ops, r, r);
  const bool counted = file.type_code == FOR_TYPE_INT1;
  u->file_name = counted ? k_name_encode : k_name_write;
  if (const int r = zrt::records::internal_copy_begin(u, file, form, shape, counted))
    return write_fail(u, ops, r, r);
  u->buffer_size = u->internal_len;
  if (u->max_record >= 1) std::memset(u->buffer, ' ', static_cast<std::size_t>(u->record_size));
  if (u->max_record < 1) {
    // No record to write: nothing changes.
    give_up_copy(u);
    u->stmt->fmt_stmt_flags = 0;
    u->fmt_record_flags = 0;
    return zrt::io::end_statement(u, iocb, 0);
  }
  return write_items(iocb, desc, args, ops);
}

std::int32_t for_write_int_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                    const std::uint64_t* args) {
  return write_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args,
                     zrt::fmt::internal_write_ops);
}

}  // extern "C"
