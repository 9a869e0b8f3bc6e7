// Unformatted WRITE on sequential and stream connections: the statement entry, the item loop
// that cuts items into pieces, puts them into the file's representation and places them in
// the record, and the end of the list.
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "platform/connection.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "records/child_io.h"
#include "records/for_desc_item.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "records/unf_cvt.h"
#include "records/unf_items.h"
#include "units/units.h"
#include "zorbelrt/console.h"
#include "zorbelrt/transfer.h"

using namespace zrt::lub;
using zrt::records::unf_copy;
using zrt::records::unf_mode;

namespace {

constexpr std::uint64_t k_default_block = 131072;
constexpr std::uint64_t k_swap_scratch_max = 104857600;
constexpr std::uint32_t k_byte_blocked_class = zrt::ac::byte_blocked;

std::uint64_t block_of(const for_lub* u) { return u->block_size ? u->block_size : k_default_block; }
char* area_start(for_lub* u) { return u->buffered_end ? u->buffered_end : u->buffer; }
bool child(const for_lub* u) { return u->child_depth != 0; }
// Records gathered in the buffer up to the write chunk and written through past it.
bool gathers(const for_lub* u) {
  return u->access_class == zrt::ac::unformatted_sequential &&
         (u->record_type == zrt::rt::variable_split || u->record_type == zrt::rt::stream);
}

// A new segment of a SEGMENTED record after one was written (control 0: a middle segment).
void next_segment(for_lub* u) {
  char* start = area_start(u);
  start[0] = start[1] = start[2] = start[3] = 0;
  u->record_start = start;
  u->cursor = start + 4;
  u->data_end = std::min(u->cursor + u->record_size, u->buffer + u->buffer_size);
}

// The byte-blocked form: a record is a run of blocks {control, up to 128 data bytes,
// control}; 0x81 on both sides of a full block that more of the record follows, the data
// count on both sides of the record's last block.  While a block is open, subrecord_room is
// its room and record_file_pos the file offset of its leading control byte.
constexpr std::uint64_t k_no_block = 0xFFFFFFFFu;
constexpr std::uint64_t k_block_data = 128;
constexpr char k_block_more = static_cast<char>(0x81);

bool blocked(const for_lub* u) { return u->access_class == k_byte_blocked_class; }
std::uint64_t room_of(const for_lub* u) {
  return u->data_end > u->cursor ? static_cast<std::uint64_t>(u->data_end - u->cursor) : 0;
}

// The buffer load goes to the file and the record area starts over at the buffer start.
int blocked_write_load(for_lub* u) {
  if (const int r = for__put_unf_seq_record(u)) return r;
  u->format_flags &= static_cast<std::uint8_t>(~fmt_at_file_start);
  if (for__discard_read_ahead(u, 0) != 0) return zrt::err::write_failed;
  char* start = area_start(u);
  u->record_start = u->cursor = start;
  // A load holds a control byte and a data byte at least, whatever the record length, or
  // no byte would ever move.
  u->data_end =
      std::min(start + std::max<std::uint64_t>(u->record_size, 2), u->buffer + u->buffer_size);
  return 0;
}

void open_block(for_lub* u) {
  u->record_file_pos = static_cast<std::uint64_t>(u->file_pos + (u->cursor - u->buffer));
  *u->cursor++ = k_block_more;
  u->subrecord_room = k_block_data;
}

int place_blocked_bytes(for_lub* u, const unsigned char* src, std::uint64_t n) {
  while (n > 0) {
    const std::uint64_t room = room_of(u);
    if (room < 2) {
      if (const int r = blocked_write_load(u)) return r;
      continue;
    }
    if (u->subrecord_room == k_no_block) {
      open_block(u);
      continue;
    }
    if (u->subrecord_room == 0) {
      *u->cursor++ = k_block_more;
      u->subrecord_room = k_no_block;
      continue;
    }
    const std::uint64_t k = std::min({n, u->subrecord_room, room - 1});
    std::memcpy(u->cursor, src, static_cast<std::size_t>(k));
    u->cursor += k;
    u->subrecord_room -= k;
    src += k;
    n -= k;
  }
  return 0;
}

// Elements reversed in whole-array swap mode go through a small staging area, so an element
// may straddle two blocks.
int place_blocked(for_lub* u, const unsigned char* src, std::uint64_t n, std::uint32_t elem) {
  if (elem < 2) return place_blocked_bytes(u, src, n);
  unsigned char stage[256];
  const std::uint64_t step = sizeof stage - sizeof stage % elem;
  while (n > 0) {
    const std::uint64_t k = std::min(n, step);
    unf_copy(reinterpret_cast<char*>(stage), src, k, elem);
    if (const int r = place_blocked_bytes(u, stage, k)) return r;
    src += k;
    n -= k;
  }
  return 0;
}

// The record's last block gets its data count on both sides; an empty record is one empty
// block.  A leading control byte that already went to the file is mended in place.
int end_blocked_record(for_lub* u) {
  if (room_of(u) < 2)
    if (const int r = blocked_write_load(u)) return r;
  if (u->subrecord_room == k_no_block) open_block(u);
  const char count = static_cast<char>(k_block_data - u->subrecord_room);
  *u->cursor++ = count;
  u->subrecord_room = k_no_block;
  const auto at = static_cast<std::int64_t>(u->record_file_pos);
  if (at >= u->file_pos) {
    u->buffer[at - u->file_pos] = count;
    return 0;
  }
  std::size_t done = 0;
  if (!zrt::plat::seek_handle(u->handle, at, 0, nullptr) ||
      !zrt::plat::write_once(u->handle, &count, 1, &done) || done != 1 ||
      !zrt::plat::seek_handle(u->handle, u->file_pos, 0, nullptr)) {
    u->os_error = zrt::plat::last_error();
    return zrt::err::write_failed;
  }
  return 0;
}

struct transfer_state {
  for_lub* u;
  bool last_item;  // the next descriptor entry ends the I/O list
};

// Hands the record bytes held in the buffer on to the file (through the subrecords of a
// VARIABLE record) and starts the buffer over.
int hand_on_held(for_lub* u) {
  char* start = area_start(u);
  const std::uint64_t held = u->cursor > start ? static_cast<std::uint64_t>(u->cursor - start) : 0;
  if (held) {
    const int r = u->record_type == zrt::rt::stream
                      ? (for__write_output(u, start, held) < 0 ? 38 : 0)
                      : for__wseq_put_subrecord(u, start, held);
    if (r) return r;
  }
  u->buffered_end = nullptr;
  u->cursor = u->record_start = u->buffer;
  u->data_end = std::min(u->buffer + u->record_size, u->buffer + u->buffer_size);
  return 0;
}

// Writes n bytes straight to the file inside the record, reversing elements through a
// scratch when `elem` asks for it.
int write_straight(for_lub* u, const unsigned char* src, std::uint64_t n, std::uint32_t elem) {
  auto put = [&](const void* p, std::uint64_t k) {
    if (u->record_type == zrt::rt::stream) return for__write_output(u, p, k) < 0 ? 38 : 0;
    return for__wseq_put_subrecord(u, p, k);
  };
  if (elem < 2) return put(src, n);
  std::uint64_t size = std::min(n, k_swap_scratch_max);
  void* scratch = nullptr;
  for (;;) {
    size -= size % elem;
    if (size == 0) return zrt::err::insufficient_memory;
    if (for__vm_get(size, 0, &scratch) == 0 && scratch) break;
    size /= 2;
  }
  int r = 0;
  for (std::uint64_t done = 0; done < n && r == 0;) {
    const std::uint64_t k = std::min(size, n - done);
    unf_copy(static_cast<char*>(scratch), src + done, k, elem);
    r = put(scratch, k);
    done += k;
  }
  for__vm_free(scratch);
  return r;
}

std::uint64_t growth(const for_lub* u, std::uint64_t left) {
  std::uint64_t g = std::max<std::uint64_t>({512, left, u->record_size / 8});
  return (g + 15) & ~std::uint64_t{15};
}

// Places one piece of n bytes in the record.  `elem`: element size whose bytes are
// reversed while copying (whole arrays in swap mode), else 0.
int place(transfer_state& t, const unsigned char* src, std::uint64_t n, std::uint32_t elem,
          bool whole_item) {
  for_lub* u = t.u;
  if (u->record_flags & rec_first_piece_pending) {
    u->record_flags &= static_cast<std::uint8_t>(~rec_first_piece_pending);
    // One item that is the whole FIXED record goes out from the program's memory.
    if (whole_item && t.last_item && u->record_type == zrt::rt::fixed &&
        !(u->access_flags & acc_direct) && n == u->record_size && elem < 2 && !child(u) &&
        u->cursor + n <= u->data_end) {
      u->stmt->item_data = const_cast<unsigned char*>(src);
      u->stmt->item_data_len = n;
      u->record_flags |= rec_from_item;
    }
  }
  if (u->record_flags & rec_from_item) return 0;
  if (blocked(u)) return place_blocked(u, src, n, elem);
  while (n > 0) {
    const std::uint64_t room =
        u->data_end > u->cursor ? static_cast<std::uint64_t>(u->data_end - u->cursor) : 0;
    if (n <= room && !(gathers(u) && n >= block_of(u))) {
      unf_copy(u->cursor, src, n, elem);
      u->cursor += n;
      return 0;
    }
    if (gathers(u)) {
      // A big piece that ends the record goes out from the program's memory at the end of
      // the list, with the length words around it in one gathered write.
      if (n >= block_of(u) && elem < 2 && whole_item && t.last_item && !child(u) &&
          u->record_type == zrt::rt::variable_split && u->subrecord_count == 0 &&
          u->subrecord_room == 0xFFFFFFFFu &&
          !(u->record_flags & (rec_written_through | rec_header_final))) {
        const auto held = static_cast<std::uint64_t>(u->cursor - area_start(u));
        if (held >= 4 && held - 4 + n <= zrt::records::subrecord_limit) {
          u->stmt->item_data = const_cast<unsigned char*>(src);
          u->stmt->item_data_len = n;
          u->record_flags |= rec_from_item;
          return 0;
        }
      }
      // Behind held records the room is what the buffer has left: the held records go out
      // first and the record starts the buffer again.
      if (u->buffered_end && u->buffered_end > u->buffer && u->record_start == u->buffered_end &&
          (u->io_flags & io_out_buffered) && !child(u)) {
        const int w = zrt::records::write_held_move_area(u);
        if (w < 0) return zrt::err::write_failed;
        if (w > 0 && !u->buffered_end) continue;
      }
      // Grow while the record room is below the write chunk; beyond it, write through.
      if (n < block_of(u) && u->record_size < block_of(u)) {
        const std::uint64_t g = std::min(growth(u, n - room), block_of(u) - u->record_size);
        if (g > 0 && for__extend_record_buffer(u, g) == 0) continue;
      }
      if (room > 0 && n < block_of(u) && elem < 2) {
        unf_copy(u->cursor, src, room, 0);
        u->cursor += room;
        src += room;
        n -= room;
      }
      // A piece that ends the list makes the record's length known: the header goes out
      // final with the held bytes and is not rewritten behind the data.
      char* start = area_start(u);
      const auto held = static_cast<std::uint64_t>(u->cursor - start);
      const bool known = whole_item && t.last_item && !child(u) &&
                         u->record_type == zrt::rt::variable_split && u->subrecord_count == 0 &&
                         u->subrecord_room == 0xFFFFFFFFu && held >= 4 &&
                         held - 4 + n <= zrt::records::subrecord_limit;
      if (known) {
        const auto len = static_cast<std::uint32_t>(held - 4 + n);
        const bool big = (u->io_flags & io_byte_swap) != 0;
        for (int i = 0; i < 4; ++i)
          start[big ? 3 - i : i] = static_cast<char>((len >> (8 * i)) & 0xFF);
      }
      if (const int r = hand_on_held(u)) return r;
      if (known) u->record_flags |= rec_header_final;
      if (n >= block_of(u) || elem >= 2) return write_straight(u, src, n, elem);
      continue;
    }
    if (u->record_type == zrt::rt::segmented) {
      std::uint64_t k = room;
      if (elem >= 2) k -= k % elem;
      unf_copy(u->cursor, src, k, elem);
      u->cursor += k;
      src += k;
      n -= k;
      if (const int r = for__put_unf_seq_record(u)) return r;
      next_segment(u);
      continue;
    }
    if (!(u->record_flags & rec_written_through) &&
        for__extend_record_buffer(u, growth(u, n - room)) == 0)
      continue;
    if (u->record_type == zrt::rt::fixed || !(u->access_flags & acc_buf_growable))
      return zrt::err::record_too_long;
    // The record goes on straight to the file: what the buffer holds, then the piece.
    char* start = area_start(u);
    const std::uint64_t held = static_cast<std::uint64_t>(u->cursor - start);
    if (!(u->record_flags & rec_written_through)) {
      u->record_flags |= rec_written_through;
      const std::uint64_t total = held + n;
      // Where the record starts: a length word left open is written there at the end, and a
      // record that a failed write cuts short is taken out of the file from there.
      std::int64_t here = u->current_pos;
      const bool placed = (u->naming_flags & name_own_file_position) ||
                          zrt::plat::seek_handle(u->handle, 0, 1, &here);
      if (placed)
        u->record_file_pos =
            static_cast<std::uint64_t>(here + (u->buffered_end ? u->buffered_end - u->buffer : 0));
      if (whole_item && t.last_item && total - 4 <= 0x7FFFFFFFu &&
          (u->record_type == zrt::rt::variable || u->record_type == zrt::rt::variable_split)) {
        const auto len = static_cast<std::uint32_t>(total - 4);
        const bool big = (u->io_flags & io_byte_swap) != 0;
        for (int i = 0; i < 4; ++i)
          start[big ? 3 - i : i] = static_cast<char>((len >> (8 * i)) & 0xFF);
        u->record_flags |= rec_header_final;
      } else if (!placed) {
        u->os_error = zrt::plat::last_error();
        return zrt::err::write_failed;
      }
    }
    u->subrecord_bytes += held + n;
    if (held && for__write_output(u, start, held) < 0) return zrt::err::write_failed;
    u->buffered_end = nullptr;
    u->cursor = u->record_start = u->buffer;
    u->data_end = std::min(u->buffer + u->record_size, u->buffer + u->buffer_size);
    if (elem < 2) return for__write_output(u, src, n) < 0 ? 38 : 0;
    unsigned char tmp[256];
    while (n > 0) {
      const std::uint64_t k = std::min<std::uint64_t>(n, sizeof tmp - sizeof tmp % elem);
      unf_copy(reinterpret_cast<char*>(tmp), src, k, elem);
      if (for__write_output(u, tmp, k) < 0) return zrt::err::write_failed;
      src += k;
      n -= k;
    }
    return 0;
  }
  return 0;
}

// One element converted into the scratch and placed; a failed conversion is shown and the
// transfer goes on with what the routine produced.
int place_converted(transfer_state& t, const for_io_item& it, const unsigned char* at,
                    std::int64_t el) {
  alignas(16) unsigned char scratch[16] = {};
  for_io_item e = it;
  e.address = const_cast<unsigned char*>(at);
  if (for__convert_unf_output(&e, el, t.u, scratch) != 0)
    for__issue_diagnostic(zrt::err::fp_conversion_failed, 0);
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(el), 16);
  return place(t, scratch, n, 0, false);
}

int place_element(transfer_state& t, const for_io_item& it, unf_mode m, const unsigned char* at,
                  std::int64_t el) {
  if (m == unf_mode::convert) return place_converted(t, it, at, el);
  if (m == unf_mode::swap && el <= 16) {
    unsigned char scratch[16];
    unf_copy(scratch, at, static_cast<std::uint64_t>(el), static_cast<std::uint32_t>(el));
    return place(t, scratch, static_cast<std::uint64_t>(el), 0, false);
  }
  return place(t, at, static_cast<std::uint64_t>(el), m == unf_mode::swap ? el : 0, false);
}

// A run of whole elements in memory order.
int place_run(transfer_state& t, const for_io_item& it, unf_mode m, const unsigned char* at,
              std::uint64_t bytes, std::int64_t el) {
  if (m == unf_mode::plain) return place(t, at, bytes, 0, true);
  if (m == unf_mode::swap) return place(t, at, bytes, static_cast<std::uint32_t>(el), true);
  for (std::uint64_t k = 0; k + static_cast<std::uint64_t>(el) <= bytes; k += el)
    if (const int r = place_converted(t, it, at + k, el)) return r;
  return 0;
}

int transfer_item(transfer_state& t, const for_io_item& it, const for_io_shape& shape, int form) {
  const std::int64_t el = it.element_length;
  const unf_mode m = zrt::records::unf_mode_of(t.u, it);
  return zrt::records::unf_walk_item(
      it, shape, form,
      [&](unsigned char* at, std::uint64_t bytes) {
        if (el <= 0 || m == unf_mode::plain) return place(t, at, bytes, 0, true);
        return place_run(t, it, m, at, bytes, el);
      },
      [&](unsigned char* at, std::int64_t len, bool) { return place_element(t, it, m, at, len); });
}

// True when the unit keeps ended records in its buffer, as for__write_output keeps them.
[[gnu::always_inline]] inline bool holding_unit(const for_lub* u) {
  return !(u->access_flags & acc_direct) && !(u->status_flags & st_torn_record) &&
         !for__tessera_mode &&
         ((u->naming_flags & name_buffered) || (u->stmt->marks & smark_gather_records));
}
// True when a record just ended before `left` bytes of buffer room stays in the buffer
// behind the records held before it.
[[gnu::always_inline]] inline bool holds_record(const for_lub* u, std::uint64_t left) {
  return left > 0 && holding_unit(u) && zrt::records::room_holds_record(u, left);
}

// for__write_output's usual case at the end of a record on a buffered unit: the n bytes at
// d follow the held records and stay in the buffer.  False, with nothing changed, where
// for__write_output has more to decide.
bool keep_in_buffer(for_lub* u, char* d, std::uint64_t n) {
  if (!holding_unit(u) || (u->record_flags & rec_written_through) ||
      d != (u->buffered_end ? u->buffered_end : u->buffer))
    return false;
  const auto used = static_cast<std::uint64_t>(d + n - u->buffer);
  if (used >= u->buffer_size) return false;
  if (!zrt::records::room_holds_record(u, u->buffer_size - used)) return false;
  u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
  u->io_flags |= io_out_buffered;
  u->buffered_end = u->cursor = d + n;
  u->data_end = u->cursor + u->record_size;
  u->current_pos += static_cast<std::int64_t>(n);
  return true;
}

// The usual end of a VARIABLE record: all of it in the buffer as one subrecord with room
// for the trailing word.  Both length words go in at once and the record is handed on as
// for__put_unf_seq_record hands it on.  False, with nothing changed, for any other record.
bool lean_variable_end(for_lub* u, int* result) {
  if ((u->record_type != zrt::rt::variable && u->record_type != zrt::rt::variable_split) ||
      (u->record_flags &
       (rec_written_through | rec_from_item | rec_subrec_continued | rec_header_final)) ||
      u->subrecord_count != 0 || u->subrecord_bytes != 0 || (u->io_flags & io_truncate_pending) ||
      u->buffer + u->buffer_size - u->cursor < 4)
    return false;
  char* start = area_start(u);
  const auto len = static_cast<std::uint64_t>(u->cursor - start);
  if (len < 4 || len - 4 > 0x7FFFFFFFu) return false;
  auto word = static_cast<std::uint32_t>(len - 4);
  // The words are little-endian in the file unless the unit reverses them.
  if (((u->io_flags & io_byte_swap) != 0) != (std::endian::native == std::endian::big))
    word = __builtin_bswap32(word);
  std::memcpy(start, &word, 4);
  std::memcpy(u->cursor, &word, 4);
  if (!keep_in_buffer(u, start, len + 4) && for__write_output(u, start, len + 4) < 0) {
    *result = 38;
    return true;
  }
  char* next = (u->io_flags & io_out_buffered) && u->buffered_end ? u->buffered_end : u->buffer;
  u->cursor = u->record_start = u->output_high = next;
  if (!(u->io_flags & io_out_buffered)) u->data_end = u->buffer + u->record_size;
  if (u->data_end > u->buffer + u->buffer_size) u->data_end = u->buffer + u->buffer_size;
  *result = 0;
  return true;
}

// A VARIABLE record whose data end with the item at item_data: the words and the bytes
// held in the record area around the item's memory, written in one go.
int write_variable_from_item(for_lub* u) {
  char* start = area_start(u);
  const auto held = static_cast<std::uint64_t>(u->cursor - start);
  auto word = static_cast<std::uint32_t>(held - 4 + u->stmt->item_data_len);
  if (((u->io_flags & io_byte_swap) != 0) != (std::endian::native == std::endian::big))
    word = __builtin_bswap32(word);
  std::memcpy(start, &word, 4);
  char tail[4];
  std::memcpy(tail, &word, 4);
  const int r = zrt::records::write_record_gathered(u, start, held, u->stmt->item_data,
                                                    u->stmt->item_data_len, tail, 4);
  if (r >= 0) {
    u->cursor = u->record_start = u->output_high = u->buffer;
    u->data_end = u->buffer + std::min(u->record_size, u->buffer_size);
  }
  return r;
}

// The record written in the file: the end of the list outside a child transfer, where
// lean_whole_record found the record not its own (which only a blocked unit's end changes).
int finish_record(for_lub* u) {
  const bool is_blocked = blocked(u);
  if (is_blocked)
    if (const int r = end_blocked_record(u)) return r;
  if (u->record_type == zrt::rt::segmented && !(u->record_flags & rec_written_through))
    area_start(u)[2] |= 2;  // last segment
  int r = 0;
  if (is_blocked && lean_variable_end(u, &r)) {
  } else if (u->record_flags & rec_written_through) {
    r = for__wseq_end_record(u);
  } else if (u->record_flags & rec_from_item) {
    if (u->record_type == zrt::rt::fixed) {
      if (for__write_output(u, u->stmt->item_data, u->stmt->item_data_len) < 0)
        return zrt::err::write_failed;
    } else if (const int w = write_variable_from_item(u); w < 0) {
      return zrt::err::write_failed;
    }
    u->stmt->item_data = nullptr;
    u->record_flags &= static_cast<std::uint8_t>(~rec_from_item);
    if (u->io_flags & io_truncate_pending) {
      if (for__write_output(u, nullptr, 0) < 0) {
        u->os_error = zrt::plat::last_error();
        return zrt::err::write_failed;
      }
      if (const int r = zrt::records::cut_after_record(u)) return r;
      u->io_flags &= static_cast<std::uint8_t>(~io_truncate_pending);
    }
  } else {
    r = for__put_unf_seq_record(u);
  }
  if (r) return r;
  // The record is whole on the file: a later failed write has nothing of it to take back.
  u->record_flags &= static_cast<std::uint8_t>(~rec_written_through);
  if (u->record_number != INT32_MIN) ++u->record_number;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  u->format_flags &= static_cast<std::uint8_t>(~fmt_at_file_start);
  return 0;
}

// The statement's error exit; a message copy the library made for a child's failure lives
// until the exit has read it.
std::int32_t leave(for_lub* u, std::int32_t message, std::int32_t iostat, int mode = 1) {
  return zrt::io::fail_statement(u, mode, message, iostat,
                                 zrt::io::fail_free_iomsg | zrt::io::fail_forget_iomsg);
}

// The n bytes of a record ending at next stay in the buffer, `left` bytes of room after them.
void hold_record(for_lub* u, char* next, std::uint64_t n, std::uint64_t left) {
  char* const end = u->record_size < left ? next + u->record_size : u->buffer + u->buffer_size;
  u->io_flags |= io_out_buffered;
  u->buffered_end = next;
  u->current_pos += static_cast<std::int64_t>(n);
  u->data_end = end;
}

// The usual end of a record: a whole VARIABLE record of one subrecord, as finish_record and
// lean_variable_end would end it; where it can stay in the buffer after the held records, as
// keep_in_buffer keeps it (`hold`, as holds_record finds it).  The caller has found the
// record one such: its words fit the buffer and its length the word.
[[gnu::always_inline]] inline int end_whole_record(for_lub* u, char* const start,
                                                   char* const cursor, bool hold) {
  char* const limit = u->buffer + u->buffer_size;
  const auto len = static_cast<std::uint64_t>(cursor - start);
  auto word = static_cast<std::uint32_t>(len - 4);
  // The words are little-endian in the file unless the unit reverses them.
  if (((u->io_flags & io_byte_swap) != 0) != (std::endian::native == std::endian::big))
    word = __builtin_bswap32(word);
  std::memcpy(start, &word, 4);
  std::memcpy(cursor, &word, 4);
  char* next = cursor + 4;
  if (hold) {
    u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
    hold_record(u, next, len + 4, static_cast<std::uint64_t>(limit - next));
  } else {
    if (for__write_output(u, start, len + 4) < 0) return zrt::err::write_failed;
    next = (u->io_flags & io_out_buffered) && u->buffered_end ? u->buffered_end : u->buffer;
    if (!(u->io_flags & io_out_buffered)) u->data_end = u->buffer + u->record_size;
    if (u->data_end > limit) u->data_end = limit;
    u->record_flags &= static_cast<std::uint8_t>(~rec_written_through);
  }
  u->cursor = u->record_start = u->output_high = next;
  if (u->record_number != INT32_MIN) ++u->record_number;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  u->format_flags &= static_cast<std::uint8_t>(~fmt_at_file_start);
  return 0;
}

// True when a record from start to cursor can end as end_whole_record ends it.
bool whole_record_fits(const for_lub* u, const char* start, const char* cursor) {
  const auto len = static_cast<std::uint64_t>(cursor - start);
  return u->buffer + u->buffer_size - cursor >= 4 && len >= 4 && len - 4 <= 0x7FFFFFFFu;
}

// The usual end of a record, with the tests of finish_record and lean_variable_end together.
// False, with nothing changed, for any other record.
bool lean_whole_record(for_lub* u, int* result) {
  constexpr std::uint8_t k_general =
      rec_written_through | rec_from_item | rec_subrec_continued | rec_header_final;
  if ((u->record_flags & k_general) ||
      (u->record_type != zrt::rt::variable && u->record_type != zrt::rt::variable_split) ||
      blocked(u) || (u->subrecord_count | u->subrecord_bytes) ||
      (u->io_flags & io_truncate_pending))
    return false;
  char* const start = area_start(u);
  char* const cursor = u->cursor;
  if (!whole_record_fits(u, start, cursor)) return false;
  const auto left = static_cast<std::uint64_t>(u->buffer + u->buffer_size - (cursor + 4));
  *result = end_whole_record(u, start, cursor, holds_record(u, left));
  return true;
}

std::int32_t end_statement(for_lub* u) {
  // A child leaves the parent's record open, also when part of it went straight to the file.
  if (!child(u)) {
    int r = 0;
    if (!lean_whole_record(u, &r)) r = finish_record(u);
    if (r) return leave(u, r, r);
  }
  namespace io = zrt::io;
  if (const int r = io::end_statement(
          u, io::end_clear_marks | io::end_free_iomsg | io::end_keep_link_on_failure))
    return leave(u, r, r, 0);
  return 0;
}

// A piece of n bytes that place() would copy straight into the record room as it is.
bool lean_room(for_lub* u, std::uint64_t n) {
  if (!zrt::records::unf_native(u) || (u->record_flags & rec_from_item) || blocked(u) ||
      n > room_of(u) || (gathers(u) && n >= block_of(u)))
    return false;
  if (u->record_flags & rec_first_piece_pending) {
    // The first piece of a FIXED record may be the whole record, written from the item.
    if (u->record_type == zrt::rt::fixed) return false;
    u->record_flags &= static_cast<std::uint8_t>(~rec_first_piece_pending);
  }
  return true;
}

// `decode`: the first entry goes to the general decoder straight away.
std::int32_t transfer(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* args,
                      bool decode = false) {
  for_lub* u = iocb->lub;
  transfer_state t{u, false};
  for (;;) {
    // The list's end and the common items, without the general decoder; a piece that fits
    // the record room of a native unit is copied straight in, as place() would copy it.
    if (desc[0] == FOR_TYPE_END_LIST) return end_statement(u);
    if (desc[0] == FOR_TYPE_END_CALL) return 0;
    const std::uint8_t* const entry = desc;
    const std::uint64_t* const entry_args = args;
    zrt::records::unf_run_item run;
    if (!decode && zrt::records::unf_lean_item(desc, args, &run)) {
      if (run.bytes == 0) continue;
      if (lean_room(u, run.bytes)) {
        zrt::records::unf_move(u->cursor, run.at, run.bytes);
        u->cursor += run.bytes;
        continue;
      }
      desc = entry;
      args = entry_args;
    }
    decode = false;
    for_io_item it{};
    for_io_shape shape;  // filled by the decoder for the section forms that read it
    const int form = desc[1];
    if (const int r = for__next_io_item(&desc, &args, &it, &shape)) return leave(u, r, r);
    if (it.type_code == FOR_TYPE_END_CALL) return 0;
    if (it.type_code == FOR_TYPE_END_LIST) return end_statement(u);
    t.last_item = desc[0] == FOR_TYPE_END_LIST;
    if (it.type_code == FOR_TYPE_UDIO) {
      // The procedure's own WRITE statements add to this record; zero-length objects too.
      std::int32_t msg = 0, iostat = 0;
      if (zrt::records::run_child_unformatted(u, it, &msg, &iostat)) return leave(u, msg, iostat);
      continue;
    }
    if (const int r = transfer_item(t, it, shape, form)) return leave(u, r, r);
  }
}

// The usual start of a record on a VARIABLE unit with nothing read ahead: what
// for__discard_read_ahead and start_unf_record do there.  False, with nothing changed, for
// any other unit.
// What lean_start does once it has found the unit its own: the record area at `start`.
void start_variable_record(for_lub* u, char* start) {
  std::memset(start, 0, 4);
  char* data = start + 4;
  char* end = start + u->record_size - 4;
  char* limit = u->buffer + u->buffer_size;
  // The trailing word stays inside the buffer.
  if (limit - 4 >= data) limit -= 4;
  zrt::records::place_unf_record(u, start, data, end, limit);
  u->record_flags = static_cast<std::uint8_t>(
      (u->record_flags & ~(rec_area_ready | rec_written_through | rec_header_final |
                           rec_subrec_continued | rec_from_item)) |
      rec_first_piece_pending);
  u->stmt->item_data = nullptr;
  u->stmt->item_data_len = 0;
}

bool lean_start(for_lub* u) {
  if ((u->io_flags & io_read_ahead) || (u->record_flags & rec_streamed) || blocked(u) ||
      (u->record_type != zrt::rt::variable && u->record_type != zrt::rt::variable_split))
    return false;
  start_variable_record(u, area_start(u));
  return true;
}

// A unit whose statement lean_statement can take: a native VARIABLE unit, not STREAM, not a
// child's, with nothing read ahead and no cut pending.
bool lean_unit(const for_lub* u) {
  return !(u->access_flags & acc_stream) && !child(u) &&
         !(u->io_flags & (io_read_ahead | io_byte_swap | io_convert_given | io_truncate_pending)) &&
         !(u->record_flags & rec_streamed) && !blocked(u) &&
         (u->record_type == zrt::rt::variable || u->record_type == zrt::rt::variable_split);
}

// The record area lean_start places from `start` ends here: the record size's room, the
// trailing word kept inside the buffer.
char* variable_room_end(const for_lub* u, char* start) {
  char* const data = start + 4;
  char* const end = start + u->record_size - 4;
  char* limit = u->buffer + u->buffer_size;
  if (limit - 4 >= data) limit -= 4;
  char* const reach = end < data ? data : end;
  return limit < reach ? limit : reach;
}

// The record started at `start` as lean_start starts it, with the data placed so far up to
// `cursor` as the lean items place them.
void started_with(for_lub* u, char* start, char* cursor) {
  start_variable_record(u, start);
  if (cursor != u->cursor) {
    u->cursor = cursor;
    u->record_flags &= static_cast<std::uint8_t>(~rec_first_piece_pending);
  }
}

// lean_statement hands on to the general loop (or end) where it stops; `decode` when the
// entry at desc is one the lean items do not take (the loop need not try it again).
[[gnu::noinline]] std::int32_t go_general(for_iocb* iocb, for_lub* u, const std::uint8_t* desc,
                                          const std::uint64_t* args, char* start, char* cursor,
                                          bool decode) {
  started_with(u, start, cursor);
  if (desc) return transfer(iocb, desc, args, decode);
  return end_statement(u);
}

// The statement on a lean_unit whose items are all of the common forms and fit the record
// room, and whose record then stays in the buffer: the state that lean_start, the items and
// end_whole_record leave, written once.  Anything else goes on from where it stands through
// go_general.
std::int32_t lean_statement(for_iocb* iocb, for_lub* u, const std::uint8_t* desc,
                            const std::uint64_t* args) {
  char* const start = area_start(u);
  char* const data = start + 4;
  char* cursor = data;
  // The room variable_room_end leaves, taken the short way where the record size and the
  // buffer both leave room for the two words.
  std::uint64_t room;
  const std::int64_t to_limit = u->buffer + u->buffer_size - start;
  if (u->record_size >= 8 && to_limit >= 8) {
    room = std::min(u->record_size - 8, static_cast<std::uint64_t>(to_limit - 8));
  } else {
    char* const room_end = variable_room_end(u, start);
    room = room_end > data ? static_cast<std::uint64_t>(room_end - data) : 0;
  }
  while (desc[0] != FOR_TYPE_END_LIST) {
    const std::uint8_t* const entry = desc;
    const std::uint64_t* const entry_args = args;
    zrt::records::unf_run_item run;
    // The end of the call is not a lean item either.
    if (!zrt::records::unf_lean_item(desc, args, &run))
      return go_general(iocb, u, desc, args, start, cursor, false);
    if (run.bytes == 0) continue;
    // Pieces of the write chunk or more are the general loop's where the records gather (a
    // chunk is a multiple of 512 bytes).
    if (run.bytes > room || (run.bytes >= 512 && gathers(u) && run.bytes >= block_of(u))) {
      // A big piece that ends the list goes out from the program's memory, as place() sends
      // it: the record is written at the end with its words around the piece.
      const auto held = static_cast<std::uint64_t>(cursor - start);
      if (desc[0] == FOR_TYPE_END_LIST && gathers(u) && run.bytes >= block_of(u) &&
          held - 4 + run.bytes <= zrt::records::subrecord_limit) {
        started_with(u, start, cursor);
        u->record_flags =
            static_cast<std::uint8_t>((u->record_flags & ~rec_first_piece_pending) | rec_from_item);
        u->stmt->item_data = run.at;
        u->stmt->item_data_len = run.bytes;
        return end_statement(u);
      }
      return go_general(iocb, u, entry, entry_args, start, cursor, true);
    }
    zrt::records::unf_move(cursor, run.at, run.bytes);
    cursor += run.bytes;
    room -= run.bytes;
  }
  // whole_record_fits, where the data start 4 bytes into the area.
  char* const next = cursor + 4;
  const std::int64_t after = u->buffer + u->buffer_size - next;
  const auto len = static_cast<std::uint64_t>(cursor - start);
  if (after < 0 || len - 4 > 0x7FFFFFFFu)
    return go_general(iocb, u, nullptr, nullptr, start, cursor, false);
  const auto left = static_cast<std::uint64_t>(after);
  namespace io = zrt::io;
  if (!holds_record(u, left)) {
    // Written at once: from the state the general way writes it from.
    started_with(u, start, cursor);
    if (const int r = end_whole_record(u, start, cursor, false)) return leave(u, r, r);
    if (const int r = io::end_statement(
            u, io::end_clear_marks | io::end_free_iomsg | io::end_keep_link_on_failure))
      return leave(u, r, r, 0);
    return 0;
  }
  auto word = static_cast<std::uint32_t>(len - 4);
  // The words are little-endian in the file (a lean unit does not reverse them).
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  std::memcpy(start, &word, 4);
  std::memcpy(cursor, &word, 4);
  // What lean_start leaves of the record's start (the values read before any is written).
  for_stmt* const s = u->stmt;
  const std::uint64_t file_at = (u->naming_flags & name_own_file_position)
                                    ? static_cast<std::uint64_t>(u->current_pos)
                                    : static_cast<std::uint64_t>(u->file_pos + (start - u->buffer));
  const auto flags = static_cast<std::uint8_t>(
      (u->record_flags & ~(rec_area_ready | rec_written_through | rec_header_final |
                           rec_subrec_continued | rec_from_item | rec_first_piece_pending)) |
      (cursor == data ? rec_first_piece_pending : 0));
  const std::int64_t number = u->record_number;
  u->subrecord_room = 0xFFFFFFFFu;
  u->subrecord_count = 0;
  u->subrecord_bytes = 0;
  u->record_file_pos = file_at;
  s->item_data = nullptr;
  s->item_data_len = 0;
  // And end_whole_record's end.
  hold_record(u, next, len + 4, left);
  u->cursor = u->record_start = u->output_high = next;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  if (number != INT32_MIN) u->record_number = number + 1;
  u->record_flags = flags;
  u->format_flags &= static_cast<std::uint8_t>(~fmt_at_file_start);
  if (const int r = io::end_statement(
          u, io::end_clear_marks | io::end_free_iomsg | io::end_keep_link_on_failure))
    return leave(u, r, r, 0);
  return 0;
}

constexpr for_stmt_desc k_wseq = {
    .kind = for_kind_write,
    .access = 1,  // SEQUENTIAL
    .status = 4,  // UNKNOWN
    .form = 2,    // UNFORMATTED
    .formatted = false,
    .eor = false,
    .internal_file = false,
    .option_scopes = 0,
    .checks = stmt_check_writable | stmt_check_unformatted | stmt_check_sequential |
              stmt_check_child_exempt | stmt_check_no_format_keywords,
    .source = "for_wseq",
    .on_acquired = nullptr,
    .on_connected = nullptr,
};

}  // namespace

extern "C" {

std::int32_t for_write_seq(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                           const for_item_desc* items, const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  for_lub* u;  // set by the start
  if (const std::int32_t r = for__start_io_statement(&k_wseq, iocb, unit, flags, kw, kwv, &u))
    return r;
  if (lean_unit(u))
    return lean_statement(iocb, u, reinterpret_cast<const std::uint8_t*>(items), args);
  if (u->access_flags & acc_stream) {
    if (const int r = for__stream_position(u)) return for__stmt_error(u, 1, r, r);
  }
  if (!child(u) && !lean_start(u)) {
    if (for__discard_read_ahead(u, 0) != 0) return for__stmt_error(u, 1, 38, 38);
    if (const int r = zrt::records::start_unf_record(u)) return for__stmt_error(u, 1, r, r);
    // A child's blocks belong to its parent's record: only a new record resets them.
    if (blocked(u)) {
      if (u->format_flags & fmt_at_file_start) *u->cursor++ = 'K';
      u->naming_flags |= name_flush_needed;
      u->subrecord_room = k_no_block;
      u->subrecord_count = 0;
    }
  }
  return transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

std::int32_t for_write_seq_xmit(for_iocb* iocb, const for_item_desc* items,
                                const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  return transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

}  // extern "C"
