// Unformatted READ on sequential and stream connections: the statement entry, the item loop
// that fills the pieces of each item from the record and brings them from the file's
// representation, the reader of the byte-blocked form, and the end of the list.
#include "records/for_rseq.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "records/child_io.h"
#include "records/for_desc_item.h"
#include "records/for_get.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "records/unf_cvt.h"
#include "records/unf_items.h"
#include "units/units.h"
#include "zorbelrt/transfer.h"

using namespace zrt::lub;
using zrt::records::unf_mode;
namespace err = zrt::err;

namespace {

constexpr std::uint32_t k_byte_blocked_class = 7;
constexpr std::uint8_t k_full_block = 0x81;
constexpr std::uint8_t k_end_mark = 0x82;
constexpr std::uint8_t k_no_block = 0x83;    // no block of the record read yet
constexpr std::uint8_t k_next_block = 0x84;  // a full block read; another of the record follows
constexpr unsigned k_segment_last = 2;
constexpr unsigned k_segment_ctrl_z = 0x1A;

bool child(const for_lub* u) { return u->child_depth != 0; }
bool blocked(const for_lub* u) { return u->access_class == k_byte_blocked_class; }
void clear(std::uint8_t& byte, std::uint8_t mask) { byte = static_cast<std::uint8_t>(byte & ~mask); }

unsigned segment_control(const for_lub* u) {
  const auto* p = reinterpret_cast<const unsigned char*>(u->record_start);
  return p[0] | (p[1] << 8);
}

// A segment's control word is passed over; record_start keeps pointing at it.
int enter_segment(for_lub* u) {
  if (u->data_end - u->cursor < 2) return err::segmented_format;
  u->record_start = u->cursor;
  u->cursor += 2;
  return 0;
}

// The record just read becomes the statement's: counted, and for SEGMENTED its first
// segment checked.
int record_begun(for_lub* u) {
  u->record_start = u->cursor;
  if (u->record_number != INT32_MIN) ++u->record_number;
  clear(u->status_flags, st_position_asis);
  if (u->record_type != zrt::rt::segmented) return 0;
  if (const int r = enter_segment(u)) return r;
  if ((segment_control(u) & ~k_segment_last) != 1) return err::segmented_format;
  return 0;
}

// Reads the record a FIXED unit deferred to the first piece; `item` (or null) is the one item
// of the whole list, which the record reader fills straight when it is the record's length.
int read_deferred(for_lub* u, void* item, std::uint64_t len) {
  clear(u->record_flags, rec_first_piece_pending);
  u->stmt->item_data = item;
  u->stmt->item_data_len = item ? len : 0;
  const int r = for__get_seq_record(u, nullptr, nullptr);
  u->stmt->item_data = nullptr;
  if (r) return r;
  return record_begun(u);
}

// A FIXED record of an unbuffered sequential unit is read by the first piece, so that it can
// go straight into an item that is its whole length.
bool defers_record(const for_lub* u) {
  if (u->record_type != zrt::rt::fixed || blocked(u)) return false;
  if (u->naming_flags & name_buffered) return false;
  return !((u->access_flags & acc_direct) && (u->option_flags & opt_cc_fortran_tty) &&
           u->organization == 2);
}

// Where a STREAM unit stands: the file offset of the next unread byte.
std::int64_t stream_offset(const for_lub* u) {
  return u->file_pos + (u->buffer && u->cursor ? u->cursor - u->buffer : 0);
}

// POS= and the position of a READ on a STREAM unit: within the data the buffer holds the
// position is a place in the buffer; elsewhere the file is moved (a unit that cannot seek
// stays within its buffer).
int stream_position(for_lub* u) {
  if ((u->io_flags & io_out_buffered) && for__write_output(u, nullptr, 0) < 0)
    return err::write_failed;
  const bool held = (u->io_flags & io_read_ahead) && u->buffer && u->read_ahead_end &&
                    u->read_ahead_end >= u->buffer;
  const std::int64_t held_bytes = held ? u->read_ahead_end - u->buffer : 0;
  const std::int64_t off = u->pos_request - u->file_pos;
  const bool inside = held && off >= 0 && off < held_bytes;
  if (!inside && (u->return_flags & ret_seekable_disk)) {
    if (!zrt::plat::seek_handle(u->handle, u->pos_request, 0, nullptr)) {
      u->os_error = zrt::plat::last_error();
      return err::read_failed;
    }
    u->current_pos = u->file_pos = u->pos_request;
    clear(u->io_flags, io_read_ahead);
    u->cursor = u->record_start = u->data_end = u->read_ahead_end = u->buffer;
    u->next_record = nullptr;
    u->record_length = 0;
    return 0;
  }
  if (!held) return 0;
  u->cursor = u->buffer + std::clamp<std::int64_t>(off, 0, held_bytes);
  u->data_end = u->read_ahead_end;
  u->record_length = static_cast<std::uint64_t>(u->read_ahead_end - u->cursor);
  u->next_record = u->cursor;
  return 0;
}

// The error exit; a STREAM unit first takes the position after the bytes it did read.  A
// message copy the library made for a child's failure lives until the exit has read it.
[[gnu::noinline]] std::int32_t failed(for_lub* u, std::int32_t message, std::int32_t iostat,
                                      int mode = 1) {
  if (u->access_flags & acc_stream) u->current_pos = stream_offset(u);
  // A byte-blocked record that ended before the list: the next READ takes the next one.
  if (blocked(u) && !child(u)) u->next_record = u->cursor;
  return zrt::io::fail_statement(u, mode, message, iostat,
                                 zrt::io::fail_free_iomsg | zrt::io::fail_forget_iomsg);
}
std::int32_t failed(for_lub* u, int r) { return failed(u, r, r); }

// Reads the statement's first record (the entry, or an entry call that held no item);
// `tried`: the entry found the next record not one take_held_record_quickly takes.
int first_record(for_lub* u, const std::uint8_t* desc, const std::uint64_t* args,
                 bool tried = false) {
  if (const int r = !tried && zrt::records::take_held_record_quickly(u)
                        ? 0
                        : for__get_seq_record(u, desc, args)) {
    const bool no_items = !desc || desc[0] == FOR_TYPE_END_LIST || desc[0] == FOR_TYPE_END_CALL;
    const bool open_read = u->shared_file && u->shared_file->marks[sf_nonadv_read_pending];
    if (!(r == err::end_of_file && no_items && ((u->access_flags & acc_stream) || open_read)))
      return r;
  }
  // The record reader's own mark for a long single item means nothing to this loop.
  clear(u->record_flags, rec_first_piece_pending);
  if (blocked(u) && (u->format_flags & fmt_at_file_start)) {
    clear(u->format_flags, fmt_at_file_start);
    if (u->cursor >= u->data_end || *u->cursor != 'K') return err::blocked_structure;
    ++u->cursor;
  }
  return record_begun(u);
}

// Goes on into the rest of the record when the buffer's part is used up: the next segment of
// a SEGMENTED record, more data of a STREAM unit (at least buffer_size bytes go straight into
// the piece), else the record is shorter than the list (67).
int continue_record(for_lub* u, unsigned char** dest, std::uint64_t* n) {
  switch (u->record_type) {
    case zrt::rt::segmented: {
      const unsigned ctl = segment_control(u);
      if ((ctl & k_segment_last) || ctl == k_segment_ctrl_z) return err::too_much_data;
      int r = for__get_seq_record(u, nullptr, nullptr);
      // The file ends inside the record.
      if (r == err::end_of_file) r = err::read_failed;
      return r ? r : enter_segment(u);
    }
    case zrt::rt::stream: {
      const bool straight = *n >= u->buffer_size;
      if (straight) {
        u->stmt->item_data = *dest;
        u->stmt->item_data_len = *n;
      }
      const int r = for__get_seq_record(u, nullptr, nullptr);
      if (straight) {
        const std::uint64_t placed =
            r == 0 && u->cursor == u->data_end ? u->stmt->item_data_len : 0;
        *dest += placed;
        *n -= placed;
        u->stmt->item_data = nullptr;
        u->stmt->item_data_len = 0;
      }
      if (r) return r;
      u->record_start = u->cursor;
      return 0;
    }
    default:
      return err::too_much_data;
  }
}

// Fills n bytes at dest from the record.  `elem`: element length whose bytes are reversed
// while they are copied out of the buffer; *reversed tells whether that happened.
int fill(for_lub* u, unsigned char* dest, std::uint64_t n, std::uint32_t elem, bool last_piece,
         bool* reversed) {
  *reversed = false;
  if (u->record_flags & rec_from_item) return 0;
  if (blocked(u)) {
    void* d = dest;
    std::int32_t at_end = 0, mode = 0, message = 0, iostat = 0;
    // The rest of the record is passed over by the end of the list, not by the last piece.
    return for__rseq_get_blocked_bytes(u, &n, &d, &at_end, 0, last_piece ? 1 : 2, 0, &mode,
                                       &message, &iostat);
  }
  if (u->record_flags & rec_streamed) return for__get_unf_data(u, dest, n);
  for (;;) {
    const auto avail = static_cast<std::uint64_t>(u->data_end - u->cursor);
    if (n <= avail) {
      zrt::records::unf_copy(dest, u->cursor, n, elem);
      u->cursor += n;
      *reversed = elem >= 2;
      return 0;
    }
    // Pieces that cross into more of the record are reversed once they are whole.
    elem = 0;
    std::memcpy(dest, u->cursor, static_cast<std::size_t>(avail));
    u->cursor += avail;
    dest += avail;
    n -= avail;
    if (const int r = continue_record(u, &dest, &n)) return r;
    if (n == 0) return 0;
  }
}

void from_file_form(const for_lub* u, const for_io_item& it, unf_mode m, unsigned char* p,
                    std::uint64_t n, bool reversed) {
  zrt::records::unf_from_file_form(u, it, m, p, n, reversed);
}

// An item whose memory is one run that the record reader can fill straight.
bool one_run(const for_io_item& it, const for_io_shape& shape, int form) {
  if (it.type_code == FOR_TYPE_BYTES || it.type_code == FOR_TYPE_NO_DATA || !it.address ||
      it.byte_length == 0)
    return false;
  if (form != FOR_FORM_SECTION && form != FOR_FORM_SECTION_LENGTH) return true;
  const std::int64_t el = it.element_length;
  return el > 0 && zrt::records::unf_section_contiguous(
                       shape, zrt::type::is_complex(it.type_code) ? 2 * el : el);
}

// The end of the list outside a child transfer: what is left of the record is passed over
// where the record form needs it (the others find the next record from next_record).
int pass_rest(for_lub* u) {
  if (u->record_type == zrt::rt::segmented && !(u->record_flags & rec_from_item) &&
      u->record_start) {
    for (unsigned ctl = segment_control(u); !(ctl & k_segment_last) && ctl != k_segment_ctrl_z;
         ctl = segment_control(u)) {
      int r = for__get_seq_record(u, nullptr, nullptr);
      if (r == err::end_of_file) r = err::read_failed;
      if (r == 0) r = enter_segment(u);
      if (r) return r;
    }
    u->cursor = u->data_end;
    return 0;
  }
  if (blocked(u)) {
    if (u->record_flags & rec_from_item) return 0;
    std::uint64_t none = 0;
    void* d = nullptr;
    std::int32_t end = 0, mode = 0, message = 0, iostat = 0;
    return for__rseq_get_blocked_bytes(u, &none, &d, &end, 0, 0, FOR_TYPE_END_LIST, &mode,
                                       &message, &iostat);
  }
  if (u->record_flags & rec_streamed) {
    const int r = for__get_unf_data(u, nullptr, ~std::uint64_t{0} >> 1);
    clear(u->record_flags, rec_streamed);
    return r;
  }
  return 0;
}

std::int32_t end_statement(for_lub* u) {
  // The usual end, of a plain sequential record read whole or in part: nothing to read or
  // pass over, the next record is found from next_record.  One test for what needs more.
  if (!child(u) &&
      ((u->record_flags & (rec_first_piece_pending | rec_streamed)) ||
       u->record_type == zrt::rt::segmented || blocked(u) || (u->access_flags & acc_stream))) {
    if (u->record_flags & rec_first_piece_pending) {
      if (const int r = read_deferred(u, nullptr, 0)) return failed(u, r);
    }
    if (const int r = pass_rest(u)) return failed(u, r);
    clear(u->record_flags, rec_from_item);
    // The buffered rest is where the next statement begins.
    if (blocked(u) || (u->access_flags & acc_stream)) u->next_record = u->cursor;
  } else if (!child(u)) {
    clear(u->record_flags, rec_from_item);
  }
  clear(u->return_flags, ret_err | ret_end);
  clear(u->mode_flags, mode_pending_tab);
  if (u->access_flags & acc_stream) u->current_pos = stream_offset(u);
  clear(u->stmt->xfer_flags, xfer_items_transferred);
  namespace io = zrt::io;
  if (const int r = io::end_statement(u, io::end_free_iomsg | io::end_keep_link_on_failure))
    return failed(u, r, r, 0);
  return 0;
}

// Fills a piece of n bytes straight from the buffered record where fill() would copy it as
// it is.
bool lean_fill(for_lub* u, unsigned char* dest, std::uint64_t n) {
  if (!zrt::records::unf_native(u) ||
      (u->record_flags & (rec_from_item | rec_first_piece_pending | rec_streamed)) || blocked(u) ||
      !u->cursor || static_cast<std::uint64_t>(u->data_end - u->cursor) < n)
    return false;
  zrt::records::unf_move(dest, u->cursor, n);
  u->cursor += n;
  return true;
}

std::int32_t transfer(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* args) {
  for_lub* u = iocb->lub;
  for (;;) {
    // The list's end and the common items, without the general decoder; a piece the buffered
    // record holds on a native unit is copied straight out, as fill() would copy it.
    if (desc[0] == FOR_TYPE_END_LIST) return end_statement(u);
    if (desc[0] == FOR_TYPE_END_CALL) return 0;
    const std::uint8_t* const entry = desc;
    const std::uint64_t* const entry_args = args;
    zrt::records::unf_run_item run;
    if (zrt::records::unf_lean_item(desc, args, &run)) {
      if (run.bytes == 0 && !(u->record_flags & rec_first_piece_pending)) {
        u->stmt->xfer_flags |= xfer_items_transferred;
        continue;
      }
      if (lean_fill(u, run.at, run.bytes)) {
        u->stmt->xfer_flags |= xfer_items_transferred;
        continue;
      }
      desc = entry;
      args = entry_args;
    }
    for_io_item it{};
    for_io_shape shape;  // filled by the decoder for the section forms that read it
    const int form = desc[1];
    if (const int r = for__next_io_item(&desc, &args, &it, &shape)) return failed(u, r);
    if (it.type_code == FOR_TYPE_END_CALL) return 0;
    if (it.type_code == FOR_TYPE_END_LIST) return end_statement(u);
    u->stmt->xfer_flags |= xfer_items_transferred;
    const bool last_item = desc[0] == FOR_TYPE_END_LIST;
    if ((u->record_flags & rec_first_piece_pending) && !child(u)) {
      const bool whole = last_item && one_run(it, shape, form) && it.byte_length == u->record_size;
      if (const int r = read_deferred(u, whole ? it.address : nullptr, it.byte_length))
        return failed(u, r);
    }
    if (it.type_code == FOR_TYPE_UDIO) {
      // The procedure's own READ statements go on in this record; zero-length objects too.
      std::int32_t msg = 0, iostat = 0;
      if (zrt::records::run_child_unformatted(u, it, &msg, &iostat)) return failed(u, msg, iostat);
      continue;
    }
    if (const int r = zrt::records::unf_read_item(u, it, shape, form))
      return failed(u, r);
  }
}

// A unit whose statement lean_statement can take once the next record is the held one: a
// native VARIABLE unit, not STREAM, not a child's.
bool lean_unit(const for_lub* u) {
  return !child(u) && !(u->access_flags & acc_stream) && zrt::records::unf_native(u) &&
         !blocked(u) &&
         (u->record_type == zrt::rt::variable || u->record_type == zrt::rt::variable_split);
}

// The statement on a lean_unit whose record take_held_record_quickly made current: what
// first_record, the entry, the lean items and end_statement do there, each state written
// once.  From the first item it does not take, the general loop goes on from where it stands.
std::int32_t lean_statement(for_iocb* iocb, for_lub* u, const std::uint8_t* desc,
                            const std::uint64_t* args) {
  char* cursor = u->cursor;
  auto avail = static_cast<std::uint64_t>(u->data_end - cursor);
  // The entry's marks, first_record's and record_begun (the record starts at the cursor
  // already).
  for_stmt* const st = u->stmt;
  clear(u->record_flags, rec_from_item | rec_first_piece_pending);
  st->item_data = nullptr;
  clear(st->xfer_flags, xfer_items_transferred);
  if (u->record_number != INT32_MIN) ++u->record_number;
  clear(u->status_flags, st_position_asis);
  u->last_control = k_no_block;
  u->subrecord_room = 0;
  bool items = false;
  while (desc[0] != FOR_TYPE_END_LIST) {
    const std::uint8_t* const entry = desc;
    const std::uint64_t* const entry_args = args;
    zrt::records::unf_run_item run;
    // The end of the call is not a lean item either.
    if (!zrt::records::unf_lean_item(desc, args, &run) || run.bytes > avail) {
      u->cursor = cursor;
      if (items) st->xfer_flags |= xfer_items_transferred;
      return transfer(iocb, entry, entry_args);
    }
    items = true;
    if (run.bytes == 0) continue;
    zrt::records::unf_move(run.at, cursor, run.bytes);
    cursor += run.bytes;
    avail -= run.bytes;
  }
  u->cursor = cursor;
  // end_statement's usual end; the items-transferred mark it clears was never set.
  clear(u->return_flags, ret_err | ret_end);
  clear(u->mode_flags, mode_pending_tab);
  namespace io = zrt::io;
  if (const int r = io::end_statement(u, io::end_free_iomsg | io::end_keep_link_on_failure))
    return failed(u, r, r, 0);
  return 0;
}

constexpr for_stmt_desc k_rseq = {
    .kind = for_kind_read,
    .access = 1,  // SEQUENTIAL
    .status = 1,  // OLD
    .form = 2,    // UNFORMATTED
    .formatted = false,
    .eor = false,
    .internal_file = false,
    .option_scopes = 0,
    .checks = stmt_check_unformatted | stmt_check_sequential | stmt_check_child_exempt |
              stmt_check_no_input_keywords,
    .source = "for_rseq",
    .on_acquired = nullptr,
    .on_connected = nullptr,
};

}  // namespace

namespace zrt::records {

int unf_read_item(for_lub* u, const for_io_item& it, const for_io_shape& shape, int form) {
  const int type = it.type_code;
  // A user-defined item runs as a child transfer of the statement, not here.
  if (type == FOR_TYPE_UDIO) return err::invalid_argument;
  const unf_mode m = unf_mode_of(u, it);
    const std::int64_t el = it.element_length;
  return unf_walk_item(
      it, shape, form,
      [&](unsigned char* at, std::uint64_t bytes) {
        bool reversed = false;
        const auto elem = m == unf_mode::swap && el >= 2 ? static_cast<std::uint32_t>(el) : 0;
        if (const int r = fill(u, at, bytes, elem, true, &reversed)) return r;
        from_file_form(u, it, m, at, bytes, reversed);
        return 0;
      },
      [&](unsigned char* at, std::int64_t len, bool last) {
        bool reversed = false;
        const auto n = static_cast<std::uint64_t>(len);
        const auto elem = m == unf_mode::swap && len >= 2 ? static_cast<std::uint32_t>(len) : 0;
        if (const int r = fill(u, at, n, elem, last, &reversed)) return r;
        from_file_form(u, it, m, at, n, reversed);
        return 0;
      });
}

}  // namespace zrt::records

extern "C" {

int for__rseq_get_blocked_bytes(for_lub* u, std::uint64_t* count, void** dest,
                                std::int32_t* at_end, std::int32_t complex_first,
                                std::int64_t pieces_left, std::int32_t next_type,
                                std::int32_t* mode, std::int32_t* message, std::int32_t* iostat) {
  auto fail = [&](int m) {
    *mode = 1;
    *message = m;
    *iostat = m;
    return m;
  };
  bool skipping = false;
  for (;;) {
    if (*count == 0 && !skipping) {
      if (next_type != FOR_TYPE_END_LIST || complex_first || pieces_left > 1) return 0;
      skipping = true;
      *at_end = 1;
    }
    if (u->cursor >= u->data_end) {
      int r = for__get_seq_record(u, nullptr, nullptr);
      // Inside a record the end of the file cuts it.
      if (r == err::end_of_file && (u->last_control != k_no_block || u->subrecord_room != 0))
        r = err::read_failed;
      if (r) return fail(r);
      u->record_start = u->cursor;
      clear(u->status_flags, st_position_asis);
      clear(u->format_flags, fmt_at_file_start);
      continue;
    }
    if (u->subrecord_room == 0) {
      const auto c = static_cast<unsigned char>(*u->cursor);
      if (u->last_control != k_no_block && u->last_control != k_next_block) {
        // The block's trailing control byte repeats its leading one.
        if (c != u->last_control) return fail(err::blocked_structure);
        ++u->cursor;
        if (u->last_control != k_full_block) return skipping ? 0 : fail(err::blocked_overread);
        u->last_control = k_next_block;
        continue;
      }
      if (c == k_end_mark) {
        // Inside a record the mark is damage; else the mark stays: reading again meets it.
        if (u->last_control == k_next_block) return fail(err::blocked_structure);
        u->return_flags |= ret_eof_hit;
        return fail(err::blocked_end_mark);
      }
      if (c > 128 && c != k_full_block) return fail(err::blocked_structure);
      ++u->cursor;
      u->last_control = c;
      u->subrecord_room = c == k_full_block ? 128 : c;
      continue;
    }
    const std::uint64_t k =
        std::min({skipping ? ~std::uint64_t{0} : *count,
                  static_cast<std::uint64_t>(u->data_end - u->cursor), u->subrecord_room});
    u->subrecord_room -= k;
    if (!skipping) {
      std::memcpy(*dest, u->cursor, static_cast<std::size_t>(k));
      *dest = static_cast<char*>(*dest) + k;
      *count -= k;
    }
    u->cursor += k;
  }
}

std::int32_t for_read_seq(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                          const for_item_desc* items, const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  for_lub* u;  // set by the start
  if (const std::int32_t r = for__start_io_statement(&k_rseq, iocb, unit, flags, kw, kwv, &u))
    return r;
  const auto* desc = reinterpret_cast<const std::uint8_t*>(items);
  // The record the read-ahead holds is taken before the entry's marks (it reads none of them).
  bool tried = false;
  if (u->next_record && lean_unit(u) && !(u->record_flags & (rec_streamed | rec_trailer_pending))) {
    if (zrt::records::take_held_variable<true>(u)) return lean_statement(iocb, u, desc, args);
    tried = true;
  }
  clear(u->record_flags, rec_from_item);
  u->stmt->item_data = nullptr;
  clear(u->stmt->xfer_flags, xfer_items_transferred);
  const bool deferred = !child(u) && defers_record(u);
  if (deferred) {
    u->record_flags |= rec_first_piece_pending;
  } else {
    clear(u->record_flags, rec_first_piece_pending);
    if ((u->access_flags & acc_stream) && !child(u)) {
      if (const int r = stream_position(u)) return failed(u, r);
    }
    if (!child(u)) {
      if (const int r = first_record(u, desc, args, tried)) return failed(u, r);
    }
  }
  // A child reads on inside the parent's block.
  if (!child(u)) {
    u->last_control = k_no_block;
    u->subrecord_room = 0;
  }
  const std::int32_t r = transfer(iocb, desc, args);
  if (r == 0 && iocb->lub && (u->record_flags & rec_first_piece_pending) && !child(u)) {
    // The entry's call held no item: its record is read now.
    if (const int e = read_deferred(u, nullptr, 0)) return failed(u, e);
  }
  return r;
}

std::int32_t for_read_seq_xmit(for_iocb* iocb, const for_item_desc* items,
                               const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  return transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

}  // extern "C"
