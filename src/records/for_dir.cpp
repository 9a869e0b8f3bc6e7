// Unformatted direct-access READ and WRITE (REC=), and the unformatted REWRITE that goes on
// in the direct WRITE transfer.  Records are fetched by for__get_dir_record and completed by
// for__put_dir_record; the buffer they share holds a read window or a pending run of
// consecutive records written but not yet on file.
#include <algorithm>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/runtime.h"
#include "platform/connection.h"
#include "platform/platform.h"
#include "records/child_io.h"
#include "records/direct.h"
#include "records/for_desc_item.h"
#include "records/for_get.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "records/unf_cvt.h"
#include "records/unf_items.h"
#include "units/units.h"
#include "zorbelrt/transfer.h"

using namespace zrt::lub;
namespace rec = zrt::records;

namespace {

constexpr int k_keyed_direct = 258;
constexpr int k_not_direct = 554;
constexpr int k_input_too_long = 67;
constexpr int k_no_current_record = 53;
constexpr int k_mixed_access = 31;
constexpr std::uint8_t k_read_refused = ovr_blank | ovr_decimal | ovr_pad | ovr_round;
constexpr std::uint8_t k_write_refused = ovr_decimal | ovr_delim | ovr_round | ovr_sign;

bool binary(const for_lub* u) { return (u->format_flags & fmt_binary) != 0; }
bool buffered(const for_lub* u) { return (u->naming_flags & name_buffered) != 0; }
char* slot_start(for_lub* u) { return u->buffered_end ? u->buffered_end : u->buffer; }

void clear_statement_record(for_lub* u) {
  u->record_flags &= static_cast<std::uint8_t>(~(rec_from_item | rec_first_piece_pending));
  u->stmt->item_data = nullptr;
  u->stmt->item_data_len = 0;
}

// The statement's end: the associated variable, the return modes, the release.
std::int32_t end_statement(for_lub* u) {
  if (const int r = rec::store_associated(u)) return for__stmt_error(u, 1, r, r);
  namespace io = zrt::io;
  if (const int r = io::end_statement(u, io::end_clear_marks | io::end_keep_link_on_failure))
    return for__stmt_error(u, 0, r, r);
  return 0;
}

// The statement's error exit; a message copy the library made for a child's failure lives
// until the exit has read it.
[[gnu::noinline]] std::int32_t leave(for_lub* u, std::int32_t message, std::int32_t iostat) {
  rec::empty_dir_buffer(u);
  return zrt::io::fail_statement(u, 1, message, iostat,
                                 zrt::io::fail_free_iomsg | zrt::io::fail_forget_iomsg);
}

// Runs a user-defined derived-type item as a child transfer; true when the statement left.
bool child_item(for_lub* u, const for_io_item& it, std::int32_t* result) {
  std::int32_t msg = 0, iostat = 0;
  if (!rec::run_child_unformatted(u, it, &msg, &iostat)) return false;
  *result = leave(u, msg, iostat);
  return true;
}

// Decodes the next item of the call; *form is the form of its descriptor entry.  Only the
// shape's head is cleared: its dimensions are filled for the items that have them.
int next_item(const std::uint8_t** desc, const std::uint64_t** args, for_io_item* it,
              for_io_shape* shape, int* form) {
  shape->form = 0;
  shape->rank = 0;
  shape->base = nullptr;
  *form = (*desc)[1];
  return for__next_io_item(desc, args, it, shape);
}

// ---- READ -----------------------------------------------------------------------------

// Makes record rec_number current and steps rec_number on; 0, 36 or 39.
int fetch(for_lub* u) {
  if (const int r = for__get_dir_record(u)) return r;
  char* at = u->next_record;
  ++u->record_number;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  u->cursor = at + (rec::record_marks(u) ? 1 : 0);
  u->data_end = at + u->record_size;
  return 0;
}

// Fills one piece from the record, going on into the next records on a BINARY unit;
// *reversed tells whether the copy reversed the elements already.
int fill(for_lub* u, unsigned char* dst, std::uint64_t n, std::uint32_t elem, bool* reversed) {
  *reversed = false;
  const std::uint64_t room =
      u->data_end > u->cursor ? static_cast<std::uint64_t>(u->data_end - u->cursor) : 0;
  if (n <= room) {
    rec::unf_copy(dst, u->cursor, n, elem);
    u->cursor += n;
    *reversed = elem >= 2;
    return 0;
  }
  std::memcpy(dst, u->cursor, static_cast<std::size_t>(room));
  u->cursor += room;
  dst += room;
  n -= room;
  if (!binary(u)) return k_input_too_long;
  while (n > 0) {
    if (const int r = fetch(u)) return r;
    const std::uint64_t k =
        std::min<std::uint64_t>(n, static_cast<std::uint64_t>(u->data_end - u->cursor));
    std::memcpy(dst, u->cursor, static_cast<std::size_t>(k));
    u->cursor += k;
    dst += k;
    n -= k;
  }
  return 0;
}

// The fetch a READ entry left for its first piece, made now without an item; 0, 36 or 39.
int deferred_fetch(for_lub* u) {
  if (!(u->record_flags & rec_first_piece_pending)) return 0;
  u->record_flags &= static_cast<std::uint8_t>(~rec_first_piece_pending);
  return fetch(u);
}

// `last`: the next descriptor entry ends the I/O list.
int read_item(for_lub* u, const for_io_item& it, const for_io_shape& shape, int form, bool last) {
  const rec::unf_mode m = rec::unf_mode_of(u, it);
  const std::int64_t el = it.element_length;
  auto piece = [&](unsigned char* at, std::uint64_t n, bool whole_item) {
    if (u->record_flags & rec_first_piece_pending) {
      u->record_flags &= static_cast<std::uint8_t>(~rec_first_piece_pending);
      // The only item of the statement may take the record straight from the file.
      if (whole_item && last) {
        u->stmt->item_data = at;
        u->stmt->item_data_len = n;
      }
      const int r = fetch(u);
      u->stmt->item_data = nullptr;
      u->stmt->item_data_len = 0;
      if (r) return r;
    }
    bool reversed = false;
    if (!(u->record_flags & rec_from_item)) {
      const auto elem = m == rec::unf_mode::swap && el >= 2 ? static_cast<std::uint32_t>(el) : 0;
      if (const int r = fill(u, at, n, elem, &reversed)) return r;
    }
    rec::unf_from_file_form(u, it, m, at, n, reversed);
    return 0;
  };
  return rec::unf_walk_item(
      it, shape, form,
      [&](unsigned char* at, std::uint64_t bytes) { return piece(at, bytes, true); },
      [&](unsigned char* at, std::int64_t len, bool) {
        return piece(at, static_cast<std::uint64_t>(len), false);
      });
}

std::int32_t read_transfer(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* args) {
  for_lub* u = iocb->lub;
  for (;;) {
    for_io_item it{};
    for_io_shape shape;
    int form = 0;
    if (const int r = next_item(&desc, &args, &it, &shape, &form)) return leave(u, r, r);
    if (it.type_code == FOR_TYPE_END_CALL || it.type_code == FOR_TYPE_END_LIST ||
        it.type_code == FOR_TYPE_UDIO)
      if (const int r = deferred_fetch(u)) return leave(u, r, r);
    if (it.type_code == FOR_TYPE_END_CALL) return 0;
    if (it.type_code == FOR_TYPE_END_LIST) return end_statement(u);
    if (it.type_code == FOR_TYPE_UDIO) {
      std::int32_t result = 0;
      if (child_item(u, it, &result)) return result;
      continue;
    }
    const bool last = desc[0] == FOR_TYPE_END_LIST;
    if (const int r = read_item(u, it, shape, form, last)) return leave(u, r, r);
  }
}

// ---- WRITE ----------------------------------------------------------------------------

struct write_state {
  for_lub* u;
  bool last_item;  // the next descriptor entry ends the I/O list
};

// Copies plain bytes into the record, writing each full record on a BINARY unit.
int put_bytes(for_lub* u, const unsigned char* src, std::uint64_t n) {
  while (n > 0) {
    const std::uint64_t room =
        u->data_end > u->cursor ? static_cast<std::uint64_t>(u->data_end - u->cursor) : 0;
    const std::uint64_t k = std::min(n, room);
    std::memcpy(u->cursor, src, static_cast<std::size_t>(k));
    u->cursor += k;
    src += k;
    n -= k;
    if (n == 0) break;
    if (const int r = for__put_dir_record(u)) return r;
    if (!binary(u)) return zrt::err::record_too_long;
    ++u->record_number;
    u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
    rec::begin_dir_record(u);
  }
  return 0;
}

int place(write_state& w, const unsigned char* src, std::uint64_t n, std::uint32_t elem,
          bool whole_item) {
  for_lub* u = w.u;
  if (u->record_flags & rec_first_piece_pending) {
    u->record_flags &= static_cast<std::uint8_t>(~rec_first_piece_pending);
    // One item exactly one record long goes to the file from the program's memory.
    if (whole_item && w.last_item && elem < 2 && u->record_type == zrt::rt::fixed &&
        !buffered(u) && !rec::record_marks(u) && n == u->record_size &&
        u->cursor + n <= u->data_end) {
      u->stmt->item_data = const_cast<unsigned char*>(src);
      u->stmt->item_data_len = n;
      u->record_flags |= rec_from_item;
      return 0;
    }
  }
  if (u->record_flags & rec_from_item) return 0;
  const std::uint64_t room =
      u->data_end > u->cursor ? static_cast<std::uint64_t>(u->data_end - u->cursor) : 0;
  if (n <= room) {
    rec::unf_copy(u->cursor, src, n, elem);
    u->cursor += n;
    return 0;
  }
  if (elem < 2) return put_bytes(u, src, n);
  // Reversed elements may straddle two records: through a staging area.
  unsigned char stage[256];
  const std::uint64_t step = sizeof stage - sizeof stage % elem;
  while (n > 0) {
    const std::uint64_t k = std::min(n, step);
    rec::unf_copy(stage, src, k, elem);
    if (const int r = put_bytes(u, stage, k)) return r;
    src += k;
    n -= k;
  }
  return 0;
}

// One element converted into the scratch and placed; a failed conversion is shown and the
// transfer goes on with what the routine produced.
int place_converted(write_state& w, const for_io_item& it, unsigned char* at, std::int64_t el) {
  alignas(16) unsigned char scratch[16] = {};
  for_io_item e = it;
  e.address = at;
  if (for__convert_unf_output(&e, el, w.u, scratch) != 0)
    for__issue_diagnostic(zrt::err::fp_conversion_failed, 0);
  return place(w, scratch, std::min<std::uint64_t>(static_cast<std::uint64_t>(el), 16), 0, false);
}

int write_item(write_state& w, const for_io_item& it, const for_io_shape& shape, int form) {
  const rec::unf_mode m = rec::unf_mode_of(w.u, it);
  const std::int64_t el = it.element_length;
  return rec::unf_walk_item(
      it, shape, form,
      [&](unsigned char* at, std::uint64_t bytes) {
        if (m == rec::unf_mode::convert && el > 0) {
          for (std::uint64_t k = 0; k + static_cast<std::uint64_t>(el) <= bytes; k += el)
            if (const int r = place_converted(w, it, at + k, el)) return r;
          return 0;
        }
        const auto elem = m == rec::unf_mode::swap ? static_cast<std::uint32_t>(el) : 0;
        return place(w, at, bytes, elem, true);
      },
      [&](unsigned char* at, std::int64_t len, bool) {
        if (m == rec::unf_mode::convert) return place_converted(w, it, at, len);
        if (m == rec::unf_mode::swap && len <= 16) {
          unsigned char scratch[16];
          rec::unf_copy(scratch, at, static_cast<std::uint64_t>(len), static_cast<std::uint32_t>(len));
          return place(w, scratch, static_cast<std::uint64_t>(len), 0, false);
        }
        return place(w, at, static_cast<std::uint64_t>(len), 0, false);
      });
}

// The record written: from the item's memory, or completed in the buffer.
int finish_record(for_lub* u) {
  if (u->record_flags & rec_from_item) {
    std::int64_t at = 0;
    if (!rec::direct_record_offset(u->record_number, u->record_size, &at))
      return zrt::err::record_out_of_range;
    u->window_end = 0;
    // The buffer holds nothing now: the next record is laid out at its start.
    u->buffered_end = nullptr;
    std::uint64_t w = 0;
    if (!rec::write_dir_bytes(u, at, static_cast<const char*>(u->stmt->item_data),
                              u->stmt->item_data_len, &w))
      return zrt::err::write_failed;
    u->data_end = u->buffer + std::min(u->record_size, u->buffer_size);
    clear_statement_record(u);
  } else if (const int r = for__put_dir_record(u)) {
    return r;
  }
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  ++u->record_number;
  return 0;
}

std::int32_t write_transfer(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* args) {
  for_lub* u = iocb->lub;
  write_state w{u, false};
  for (;;) {
    for_io_item it{};
    for_io_shape shape;
    int form = 0;
    if (const int r = next_item(&desc, &args, &it, &shape, &form)) return leave(u, r, r);
    if (it.type_code == FOR_TYPE_END_CALL) return 0;
    if (it.type_code == FOR_TYPE_END_LIST) {
      if (u->child_depth == 0)
        if (const int r = finish_record(u)) return leave(u, r, r);
      return end_statement(u);
    }
    w.last_item = desc[0] == FOR_TYPE_END_LIST;
    if (it.type_code == FOR_TYPE_UDIO) {
      std::int32_t result = 0;
      if (child_item(u, it, &result)) return result;
      continue;
    }
    if (const int r = write_item(w, it, shape, form)) return leave(u, r, r);
  }
}

// ---- entries --------------------------------------------------------------------------

// The direct-access checks after the shared start: keyed, not direct, REC=, keywords.
bool refused(for_lub* u, std::int64_t record, std::uint8_t refused_keywords,
             std::int32_t* result) {
  int message = 0, iostat = 0;
  if (u->access_flags & acc_keyed) {
    message = k_keyed_direct;
    iostat = k_mixed_access;
  } else if (!(u->access_flags & acc_direct)) {
    message = iostat = k_not_direct;
  } else if (record < 1 ||
             (u->max_record != 0 && record > static_cast<std::int64_t>(u->max_record))) {
    message = iostat = zrt::err::record_out_of_range;
  } else if (u->override_flags & refused_keywords) {
    message = iostat = 114;
  } else {
    return false;
  }
  *result = leave(u, message, iostat);
  return true;
}

// READ and WRITE with REC= connect a new unit for unformatted direct access.
constexpr for_stmt_desc dir_desc(std::int32_t kind, std::int32_t status, std::uint8_t checks,
                                 const char* source) {
  return {.kind = kind,
          .access = 2,  // DIRECT
          .status = status,
          .form = 2,  // UNFORMATTED
          .formatted = false,
          .eor = false,
          .internal_file = false,
          .option_scopes = 0,
          .checks = checks,
          .source = source,
          .on_acquired = nullptr,
          .on_connected = nullptr};
}

constexpr for_stmt_desc k_rdir =
    dir_desc(for_kind_read, 1 /* OLD */, stmt_check_unformatted, "for_rdir");
constexpr for_stmt_desc k_wdir = dir_desc(for_kind_write, 4 /* UNKNOWN */,
                                          stmt_check_writable | stmt_check_unformatted, "for_wdir");

}  // namespace

namespace zrt::records {

bool record_marks(const for_lub* u) {
  return (u->option_flags & opt_cc_fortran_tty) && (u->access_flags & acc_direct) &&
         u->organization == 2;
}

void begin_dir_record(for_lub* u) {
  char* start = slot_start(u);
  u->window_end = 0;
  u->buffered_end = start;
  u->record_start = start;
  u->output_high = nullptr;
  u->cursor = start;
  if (record_marks(u)) *u->cursor++ = ' ';
  u->data_end = start + u->record_size;
}

bool back_to_last_slot(for_lub* u) {
  if (!u->buffered_end || u->buffered_end - u->buffer < static_cast<std::int64_t>(u->record_size))
    return false;
  u->buffered_end -= u->record_size;
  if (u->buffered_end == u->buffer) {
    u->buffered_end = nullptr;
    u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
  }
  return true;
}

int write_pending_run(for_lub* u) {
  if (!(u->io_flags & io_out_buffered)) return 0;
  if (for__write_output(u, nullptr, 0) >= 0) return 0;
  // Kept, a run that cannot go out would stand before every later record of the unit.
  u->buffered_end = nullptr;
  u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
  return zrt::err::write_failed;
}

void empty_dir_buffer(for_lub* u) {
  if (u->child_depth != 0 || !(u->access_flags & acc_direct) || !u->buffer) return;
  (void)write_pending_run(u);
  u->buffered_end = nullptr;
  u->io_flags &= static_cast<std::uint8_t>(~io_out_buffered);
  u->window_end = 0;
  u->cursor = u->record_start = u->buffer;
  u->output_high = nullptr;
  u->data_end = u->buffer + std::min(u->record_size, u->buffer_size);
  clear_statement_record(u);
}

int store_associated(for_lub* u) {
  if (!u->associate_var) return 0;
  std::size_t width = 0;
  switch (u->associate_type) {
    case 5:
    case 6:
    case 14:
      width = 1;
      break;
    case 7:
    case 8:
    case 15:
      width = 2;
      break;
    case 9:
    case 10:
    case 13:
    case 16:
      width = 4;
      break;
    case 11:
    case 12:
    case 17:
      width = 8;
      break;
    default:
      return zrt::err::invalid_argument;
  }
  // Little-endian: the low bytes of the 64-bit number are the number in the narrower width.
  const std::int64_t v = u->record_number;
  std::memcpy(u->associate_var, &v, width);
  return 0;
}

}  // namespace zrt::records

extern "C" {

std::int32_t for_read_dir(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                          const for_item_desc* items, const std::uint64_t* args,
                          std::int64_t record, const std::uint8_t* kw,
                          const std::uint64_t* kwv) {
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(&k_rdir, iocb, unit, flags, kw, kwv, &u))
    return r;
  std::int32_t result = 0;
  if (refused(u, record, k_read_refused, &result)) return result;
  if (const int r = rec::write_pending_run(u)) return leave(u, r, r);
  u->record_number = record;
  clear_statement_record(u);
  if (u->child_depth == 0) {
    // An unbuffered FIXED record is fetched by the first piece, which may take it straight
    // into its item.
    if (!buffered(u) && u->record_type == zrt::rt::fixed && !rec::record_marks(u))
      u->record_flags |= rec_first_piece_pending;
    else if (const int r = fetch(u))
      return leave(u, r, r);
  }
  return read_transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

std::int32_t for_read_dir_xmit(for_iocb* iocb, const for_item_desc* items,
                               const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  return read_transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

std::int32_t for_write_dir(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                           const for_item_desc* items, const std::uint64_t* args,
                           std::int64_t record, const std::uint8_t* kw,
                           const std::uint64_t* kwv) {
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(&k_wdir, iocb, unit, flags, kw, kwv, &u))
    return r;
  std::int32_t result = 0;
  if (refused(u, record, k_write_refused, &result)) return result;
  if (u->child_depth == 0) {
    // The record just written is rebuilt in its slot, the next one joins the run, any
    // other record writes the run out.
    if ((u->io_flags & io_out_buffered) &&
        !(record == u->record_number - 1 && rec::back_to_last_slot(u)) &&
        record != u->record_number)
      if (const int r = rec::write_pending_run(u)) return leave(u, r, r);
    u->record_number = record;
    rec::begin_dir_record(u);
    clear_statement_record(u);
    u->record_flags |= rec_first_piece_pending;
  }
  return write_transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

std::int32_t for_write_dir_xmit(for_iocb* iocb, const for_item_desc* items,
                                const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  return write_transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

std::int32_t for_rewrite(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                         const for_item_desc* items, const std::uint64_t* args,
                         const std::uint8_t* kw, const std::uint64_t* kwv) {
  flags = zrt::valid_flags(flags);
  for_lub* u = nullptr;
  if (const int r = for__acquire_lub(unit, &u, iocb, for_kind_rewrite); r != 0 || !u)
    return for__acquire_failed(unit, r ? r : zrt::err::insufficient_memory, flags, kw, kwv);
  u->stmt->iomsg = nullptr;
  u->stmt->iomsg_length = 0;
  u->stmt->xfer_flags &= static_cast<std::uint8_t>(~xfer_iomsg_owned);
  u->return_flags = static_cast<std::uint8_t>(
      (u->return_flags & ~(ret_err | ret_end)) | ((flags & FOR_SF_ERR) ? ret_err : 0) |
      ((flags & FOR_SF_END) ? ret_end : 0));
  std::int32_t iostat = 0;
  if (const int r = for__apply_io_keywords(u, flags, kw, kwv, &iostat, "for_rewrite"))
    return for__stmt_error(u, 1, r, iostat);
  int message = 0;
  iostat = 0;
  if (!(u->conn_flags & conn_connected)) {
    message = k_no_current_record;
  } else if (u->conn_flags & conn_readonly) {
    message = 47;
  } else if (u->open_flags & open_formatted) {
    message = 256;
    iostat = k_mixed_access;
  } else if (u->access_flags & acc_sequential) {
    message = k_mixed_access;
  } else if (u->record_number < 1) {
    message = zrt::err::record_out_of_range;
  } else if (u->override_flags & k_write_refused) {
    message = 114;
  }
  if (message) return for__stmt_error(u, 1, message, iostat ? iostat : message);
  if (u->record_number > 1) --u->record_number;
  if (u->access_flags & acc_direct) {
    if (u->io_flags & io_out_buffered) rec::back_to_last_slot(u);
    rec::begin_dir_record(u);
  } else {
    if (for__discard_read_ahead(u, 0) != 0) return for__stmt_error(u, 1, 38, 38);
    if (const int r = rec::start_unf_record(u, "for_rewrite")) return for__stmt_error(u, 1, r, r);
  }
  // A REWRITE always builds its record in the buffer.
  clear_statement_record(u);
  return write_transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

std::int32_t for_rewrite_xmit(for_iocb* iocb, const for_item_desc* items,
                              const std::uint64_t* args) {
  return for_write_dir_xmit(iocb, items, args);
}

}  // extern "C"
