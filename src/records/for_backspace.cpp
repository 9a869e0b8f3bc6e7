// BACKSPACE: the unit goes back to the start of the record it last read or wrote.
#include <algorithm>
#include <cstring>

#include "core/codes.h"
#include "core/io_error.h"
#include "records/io_stmt.h"
#include "records/positioning.h"
#include "records/records.h"
#include "units/units.h"
#include "zorbelrt/positioning.h"

using namespace zrt::lub;
namespace rec = zrt::records;

namespace {

constexpr std::int32_t k_backspace_error = 23;
constexpr std::int32_t k_not_sequential = 265;  // IOSTAT: needs sequential organization
constexpr std::int32_t k_not_on_disk = 264;     // IOSTAT: needs a file on disk
constexpr std::int32_t k_unformatted_stream = 113;
constexpr std::int32_t k_write_failed = 38;
constexpr std::size_t k_scan_chunk = 4096;

std::int32_t word32(const unsigned char* p, bool big) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[big ? 3 - i : i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// The file offset where the record before `pos` begins, by record type.  Every step moves
// strictly towards the start of the file and every length word is checked against the
// file's bounds and its partner word, so a damaged file gives false, never a loop or a
// position before the file's start.
bool variable_start(for_lub* u, std::int64_t pos, std::int64_t* out) {
  const bool big = (u->io_flags & io_byte_swap) != 0;
  bool first_passed = false;
  while (!first_passed) {
    if (pos < 8) return false;
    unsigned char w[4];
    if (!rec::read_at(u, pos - 4, w, 4)) return false;
    const std::int32_t trail = word32(w, big);
    if (trail == INT32_MIN) return false;
    const std::int64_t n = trail < 0 ? -static_cast<std::int64_t>(trail) : trail;
    const std::int64_t start = pos - 8 - n;
    if (start < 0) return false;
    if (!rec::read_at(u, start, w, 4)) return false;
    const std::int32_t lead = word32(w, big);
    if (lead == INT32_MIN || (lead < 0 ? -static_cast<std::int64_t>(lead) : lead) != n)
      return false;
    // A negative trailing word: this subrecord continues an earlier one.
    first_passed = trail >= 0;
    pos = start;
  }
  *out = pos;
  return true;
}

// Segments carry no backward link: the records are walked from the file's start.
bool segmented_start(for_lub* u, std::int64_t pos, std::int64_t* out) {
  std::int64_t at = 0, last_start = 0;
  bool record_begins = true;
  while (at < pos) {
    if (record_begins) last_start = at;
    unsigned char h[3];
    if (!rec::read_at(u, at, h, 3)) return false;
    const unsigned len = h[0] | (h[1] << 8u);
    if (len == 0) return false;
    // A one-byte segment is the end-of-file mark when its byte is Ctrl-Z.
    record_begins = len == 1 ? h[2] == 0x1A : (h[2] & 2) != 0;
    at += 2 + len + (len & 1);
  }
  *out = last_start;
  return true;
}

bool blocked_start(for_lub* u, std::int64_t pos, std::int64_t* out) {
  // Records begin after the leading 'K'; the end mark does not belong to a record.
  if (pos > 1) {
    unsigned char b = 0;
    if (!rec::read_at(u, pos - 1, &b, 1)) return false;
    if (b == 0x82) --pos;
  }
  if (pos <= 1) {
    *out = pos < 1 ? 0 : 1;
    return true;
  }
  unsigned char b = 0;
  if (!rec::read_at(u, pos - 1, &b, 1) || b > 128) return false;
  std::int64_t at = pos - 2 - b;
  unsigned char lead = 0;
  if (at < 1 || !rec::read_at(u, at, &lead, 1) || lead != b) return false;
  while (at > 1) {
    if (!rec::read_at(u, at - 1, &b, 1)) return false;
    if (b != 0x81) break;
    at -= 130;
    if (at < 1 || !rec::read_at(u, at, &lead, 1) || lead != 0x81) return false;
  }
  *out = at;
  return true;
}

// The terminator of the record passed over, then the one before it, searched backwards.
bool terminated_start(for_lub* u, std::int64_t pos, std::int64_t* out) {
  const char term = u->record_type == zrt::rt::stream_cr ? '\r' : '\n';
  unsigned char b = 0;
  if (pos > 0 && u->record_type == zrt::rt::stream_cr && u->carriage_control == zrt::cc::list &&
      rec::read_at(u, pos - 1, &b, 1) && b == '\n')
    --pos;
  if (pos > 0 && rec::read_at(u, pos - 1, &b, 1) && static_cast<char>(b) == term) --pos;
  char chunk[k_scan_chunk];
  while (pos > 0) {
    const std::int64_t n = std::min<std::int64_t>(pos, static_cast<std::int64_t>(k_scan_chunk));
    if (!rec::read_at(u, pos - n, chunk, static_cast<std::size_t>(n))) return false;
    for (std::int64_t i = n; i > 0; --i) {
      if (chunk[i - 1] == term) {
        *out = pos - n + i;
        return true;
      }
    }
    pos -= n;
  }
  *out = 0;
  return true;
}

// 0 with *out the new position, or the statement's message.
int previous_record(for_lub* u, std::int64_t pos, std::int64_t* out) {
  if (rec::byte_blocked(u)) return blocked_start(u, pos, out) ? 0 : k_backspace_error;
  bool ok = false;
  switch (u->record_type) {
    case zrt::rt::fixed: {
      const auto size = static_cast<std::int64_t>(u->record_size);
      if (size <= 0) return k_backspace_error;
      const std::int64_t r = pos % size == 0 ? size : pos % size;
      *out = std::max<std::int64_t>(pos - r, 0);
      return 0;
    }
    case zrt::rt::variable:
    case zrt::rt::variable_split:
      ok = variable_start(u, pos, out);
      break;
    case zrt::rt::segmented:
      ok = segmented_start(u, pos, out);
      break;
    case zrt::rt::stream_lf:
    case zrt::rt::stream_cr:
    case zrt::rt::stream_crlf:
      ok = terminated_start(u, pos, out);
      break;
    case zrt::rt::stream:
    case zrt::rt::none: {
      if (u->access_class == zrt::ac::binary_sequential) {
        *out = pos > 0 ? pos - 1 : 0;
        return 0;
      }
      if (u->access_flags & acc_buf_growable) return k_backspace_error;
      const auto size = static_cast<std::int64_t>(u->record_size);
      const std::int64_t d = (u->io_flags & io_read_ahead) && u->buffer ? u->cursor - u->buffer : 0;
      const std::int64_t s = size > 0 && d % size != 0 ? d % size : size;
      *out = std::max<std::int64_t>(pos - s, 0);
      return 0;
    }
    default:
      return k_backspace_error;
  }
  return ok ? 0 : k_backspace_error;
}

std::int32_t finish(for_lub* u) {
  rec::mark_truncate(u);
  rec::clear_statement_marks(u);
  return rec::release(u);
}

constexpr for_stmt_desc k_backspace =
    rec::statement_desc(for_kind_backspace, "for_backspace", rec::end_if_unconnected);

}  // namespace

extern "C" {

std::int32_t for_backspace(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                           const std::uint8_t* kw, const std::uint64_t* kwv) {
  for_lub* u = nullptr;
  const std::int32_t started =
      for__start_io_statement(&k_backspace, iocb, unit, flags, kw, kwv, &u);
  // A statement the start finished holds no unit.
  if (started != 0 || u == nullptr) return started;
  if ((u->access_flags & acc_stream) && !(u->open_flags & open_formatted))
    return for__stmt_error(u, 1, k_unformatted_stream, k_unformatted_stream);
  // Standing at the end of the file (after ENDFILE or an END= read) is no move.
  if ((u->return_flags & ret_eof_hit) && !rec::byte_blocked(u)) return finish(u);
  const bool strict = (u->option_flags & opt_alt_defaults) != 0;
  if (u->organization > 1 || ((u->access_flags & acc_direct) && !strict))
    return for__stmt_error(u, 1, k_backspace_error, k_not_sequential);
  // Consoles and pipes cannot go back: nothing about the unit changes.
  if (!rec::seekable_disk(u)) return for__stmt_error(u, 1, k_backspace_error, k_not_on_disk);
  if (rec::byte_blocked(u) && (u->naming_flags & name_flush_needed)) {
    if (const int r = for__wseq_flush_pending(u)) return for__stmt_error(u, 1, r, r);
  }
  if (for__write_output(u, nullptr, 0) < 0)
    return for__stmt_error(u, 1, k_write_failed, k_write_failed);
  const bool lost = u->record_number == INT32_MIN;
  if (!rec::byte_blocked(u) && !lost && u->record_number <= 1) return finish(u);
  // The bytes before the cursor of a stream unit count in its step back.
  const bool stream_ahead = (u->io_flags & io_read_ahead) != 0;
  const char* cursor = u->cursor;
  if (for__discard_read_ahead(u, 0) != 0)
    return for__stmt_error(u, 1, rec::byte_blocked(u) ? k_write_failed : k_backspace_error,
                           k_backspace_error);
  std::int64_t pos = 0, target = 0;
  if (!rec::handle_position(u, &pos))
    return for__stmt_error(u, 1, k_backspace_error, k_backspace_error);
  if (!rec::byte_blocked(u) && !lost && u->record_number == 2) {
    target = 0;
  } else {
    if (stream_ahead) {
      u->io_flags |= io_read_ahead;
      u->cursor = const_cast<char*>(cursor);
    }
    const int r = previous_record(u, pos, &target);
    u->io_flags &= static_cast<std::uint8_t>(~io_read_ahead);
    if (r != 0) {
      // The unit stays where it stood.
      (void)rec::seek_to(u, pos);
      rec::empty_read_state(u);
      return for__stmt_error(u, 1, r, r);
    }
  }
  if (!rec::seek_to(u, target) || !rec::settle_line_state(u, pos, target))
    return for__stmt_error(u, 1, k_backspace_error, k_backspace_error);
  u->current_pos = u->file_pos = target;
  rec::empty_read_state(u);
  if (!lost) u->record_number = target == 0 && !rec::byte_blocked(u) ? 1 : u->record_number - 1;
  if (u->record_number < 1 && !lost) u->record_number = 1;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  return finish(u);
}

}  // extern "C"
