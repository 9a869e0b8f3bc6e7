// List-directed WRITE into an internal file: a CHARACTER variable is one record, the
// elements of a CHARACTER array are the records.  The statement writes into a heap copy of
// the file and copies it back at its end and at every error exit.
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "listio/listio.h"
#include "records/internal_file.h"
#include "records/io_stmt.h"
#include "zorbelrt/listio.h"

using namespace zrt::lub;

namespace {

// Static storage, because wint_acquired hands its address to the unit as the file name.
char k_file_name[] = "Internal List-Directed Write";

for_lis_state* lis_of(for_lub* u) { return static_cast<for_lis_state*>(u->lis_state); }

using zrt::type::is_complex;
using zrt::type::is_integer;
using zrt::type::is_logical;
using zrt::type::is_real;

// Sets or clears, so an option left on by an earlier statement cannot survive. The caller's 64-bit
// flag test arrives as a bool, so the flag's own bit position does not matter.
void set_bit(std::uint8_t& byte, std::uint8_t mask, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// The work copy back into the internal file, then freed.
void copy_back(for_lub* u) { zrt::records::internal_copy_end(u, true); }

// Exit for every failure once the work copy exists: the records written so far reach the program's
// variable before the error is reported. msg and iostat are separate because some failures pair
// different numbers, such as 24 with 67.
std::int32_t leave(for_lub* u, std::int32_t msg, std::int32_t iostat) {
  copy_back(u);
  return zrt::listio::error_exit(u, msg, iostat);
}

std::int64_t left_in_record(const for_lub* u) { return u->data_end - u->cursor; }

// Begins the next record of the internal file; false when none is left.
bool next_record(for_lub* u) {
  if (!zrt::records::internal_next_record(u)) return false;
  // Runs after the move, so it fills the new record. Each record is blanked only when it is begun;
  // those the statement doesn't reach are not blanked here.
  std::memset(u->cursor, ' ', static_cast<std::size_t>(u->data_end - u->cursor));
  return true;
}

// Moves to the next record when a value of `width` does not fit in the rest of this one.
void fit(for_lub* u, std::int64_t width) {
  // A one-record file stays where it is, and the move fails on the last record, so callers must
  // test the room again before they write.
  if (u->max_record > 1 && width > left_in_record(u)) next_record(u);
}

// Length of a part's text, left-justified in its 64-byte area first.
std::int32_t text_length(char* area) {
  // An area of 64 blanks is left unshifted and gives length 0.
  std::int32_t b = 0;
  while (b < 64 && area[b] == ' ') ++b;
  if (b > 0 && b < 64) {
    std::memmove(area, area + b, static_cast<std::size_t>(64 - b));
    std::memset(area + 64 - b, ' ', static_cast<std::size_t>(b));
  }
  std::int32_t n = 0;
  while (n < 64 && area[n] != ' ') ++n;
  return n;
}

// One COMPLEX part; 0 while the value goes on, else the statement's result with *done set.
std::int32_t put_complex(for_lub* u, const for_io_item& v, for_fmt_state& st, char* real_area,
                         bool* done) {
  // Runs twice per value. The first call only converts the real part into real_area and sets
  // lis_end_real_done; the second converts the imaginary part and places the whole pair. The
  // caller must therefore keep real_area unchanged between the two calls.
  for_lis_state* ls = lis_of(u);
  *done = false;
  const std::uint8_t kept = st.edit_modes;
  st.edit_modes |= zrt::fmt::mode_minimal_real;
  const bool real_part = !(ls->end_flags & lis_end_real_done);
  char imag[64];
  char* area = real_part ? real_area : imag;
  std::memset(area, ' ', 64);
  if (real_part) {
    ls->value_flags |= lis_value_complex;
    ls->token = u->cursor;
  }
  const int r = for__format_output_item(&v, &st, area);
  // Both parts share st, so the mode added for this conversion is taken off again.
  st.edit_modes = kept;
  if (r == 63) {
    // 63 doesn't stop the pair: it is kept, and acted on only after the text is in the record.
    if (!(u->status_flags & st_iomsg_present)) ls->deferred_error = 63;
  } else if (r != 0) {
    *done = true;
    return leave(u, r, r);
  }
  if (real_part) {
    ls->end_flags |= lis_end_real_done;
    return 0;
  }
  const std::int64_t re = text_length(real_area), im = text_length(imag);
  // A is blank, parenthesis, real text and separator; B is imaginary text and closing parenthesis.
  // For 1.5 and -2.0, re = 3 and im = 4, so A = 6, B = 5 and total = 11.
  const std::int64_t A = re + 3, B = im + 1, total = re + im + 4;
  const std::int64_t L = static_cast<std::int64_t>(u->record_size);
  auto unplaced = [&] {
    *done = true;
    return leave(u, 38, 66);
  };
  // The pair is longer than any record, so it is split after the separator, provided each piece
  // fits a record by itself. With L = 8 and the lengths above, the real piece takes 6 bytes and
  // the imaginary piece goes to the next record.
  if (L < total) {
    if (L < A || L < B) return unplaced();
    if (A > left_in_record(u) && !next_record(u)) return unplaced();
  } else if (A + B > left_in_record(u) && !next_record(u)) {
    return unplaced();
  }
  *u->cursor++ = ' ';
  *u->cursor++ = '(';
  std::memcpy(u->cursor, real_area, static_cast<std::size_t>(re));
  u->cursor += re;
  *u->cursor++ = u->decimal == 2 ? ';' : ',';
  if (left_in_record(u) < B) {
    // The continuation record starts with a blank, hence one byte more than B.
    if (!next_record(u) || left_in_record(u) < B + 1) return unplaced();
    *u->cursor++ = ' ';
  }
  std::memcpy(u->cursor, imag, static_cast<std::size_t>(im));
  u->cursor += im;
  *u->cursor++ = ')';
  // Clearing lis_end_real_done makes the next call start a new pair with its real part.
  ls->end_flags =
      static_cast<std::uint8_t>((ls->end_flags & ~lis_end_real_done) | lis_end_pair_done);
  ls->value_flags &= static_cast<std::uint8_t>(~lis_value_complex);
  ls->prev_type = v.type_code;
  if (ls->deferred_error == 63) {
    *done = true;
    return leave(u, 63, 63);
  }
  return 0;
}

std::int32_t end_statement(for_lub* u) {
  for_lis_state* ls = lis_of(u);
  // An error of the current call goes before one kept from an earlier call. Both ways out copy the
  // work copy back exactly once.
  const std::uint32_t e = ls->deferred_error ? ls->deferred_error : ls->kept_error;
  if (e) return leave(u, static_cast<std::int32_t>(e), static_cast<std::int32_t>(e));
  copy_back(u);
  return zrt::io::end_statement(
      u, zrt::io::end_clear_marks | zrt::io::end_free_iomsg | zrt::io::end_internal_unit);
}

// Writes the items of one call. An end-of-call code returns 0 and leaves the statement open for
// for_write_int_lis_xmit; an end-of-list code finishes it. Position, previous type and kept error
// live in the unit and its list state, so they carry over between calls.
std::int32_t transfer(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* args) {
  for_lub* u = iocb->lub;
  for_lis_state* ls = lis_of(u);
  ls->deferred_error = 0;
  const for_list_edit_entry* table =
      for_list_edit_table[(u->option_flags & opt_alt_list_widths) ? 1 : 0];
  const bool compact = (u->override_flags & ovr_list_g_alt) != 0;
  const bool std_list = (u->option_flags & opt_pad_allowed) != 0;
  char real_area[64];
  for (;;) {
    for_io_item it{};
    for_io_shape shape{};
    // Read before the decoder moves desc past this item.
    const std::uint8_t form = desc[1];
    if (const int r = for__next_io_item(&desc, &args, &it, &shape)) return leave(u, r, r);
    if (it.type_code == FOR_TYPE_END_CALL) {
      // deferred_error is zeroed at the start of each call, so a 63 has to move to kept_error to
      // be reported at the end of the list.
      if (ls->deferred_error == 63) ls->kept_error = 63;
      return 0;
    }
    if (it.type_code == FOR_TYPE_END_LIST) return end_statement(u);
    // An item with no record left to take it: the end of the file, as READ would see it.
    if (u->max_record == 0) return leave(u, 24, 67);
    const int t = it.type_code;
    if (t == FOR_TYPE_UDIO) {
      std::int32_t msg = 0, iostat = 0;
      if (zrt::listio::call_udio(u, it, &msg, &iostat)) return leave(u, msg, iostat);
      continue;
    }
    const bool section = form == FOR_FORM_SECTION || form == FOR_FORM_SECTION_LENGTH;
    // element_length is the size of one COMPLEX part. With 4-byte parts esize is 8, and a
    // byte_length of 40 gives 5 elements; an esize of 0 gives none and avoids the division.
    const std::int64_t esize = is_complex(t) ? 2 * it.element_length : it.element_length;
    std::uint64_t count = 1;
    if (section || form == FOR_FORM_ARRAY || form == FOR_FORM_ARRAY_LENGTH)
      count = esize > 0 ? it.byte_length / static_cast<std::uint64_t>(esize) : 0;
    std::int64_t index[31];
    for (int d = 0; d < shape.rank && section; ++d) index[d] = shape.dim[d].lower;
    char* elem = static_cast<char*>(it.address);
    const for_list_edit_entry& e = table[t < 72 ? t : 0];
    for (std::uint64_t k = 0; k < count; ++k) {
      if (section) {
        // Recomputed from the base for each element, since a section need not be contiguous.
        // Strides are in bytes: lower bound 1, stride 8 and index 3 give base + 16.
        elem = static_cast<char*>(shape.base);
        for (int d = 0; d < shape.rank; ++d)
          elem += (index[d] - shape.dim[d].lower) * shape.dim[d].stride;
      }
      for_io_item v = it;
      v.address = elem;
      if (t == FOR_TYPE_CHARACTER) {
        const std::int64_t L = it.element_length > 0 ? it.element_length : 0;
        const bool delimited = std_list && u->delim != 0;
        fit(u, L);
        // Counts the text plus up to two blanks, so that the room is tested before any byte is
        // written. Ten characters with one blank need 11.
        std::int64_t need = L;
        bool skip = false, blank = false;
        if (u->cursor == u->record_start && (std_list || (u->option_flags & opt_cc_fortran_tty))) {
          skip = true;
          ++need;
        }
        const std::int32_t p = ls->prev_type;
        if (std_list && !delimited && p != 0 && p != FOR_TYPE_CHARACTER && left_in_record(u) > 0 &&
            !(u->option_flags & opt_no_separator)) {
          blank = true;
          ++need;
        }
        if (need > left_in_record(u)) return leave(u, 66, 66);
        // Only steps over the byte: the record was filled with blanks when it was begun.
        if (skip) ++u->cursor;
        if (blank) *u->cursor++ = ' ';
        if (L) std::memcpy(u->cursor, elem, static_cast<std::size_t>(L));
        u->cursor += L;
        ls->prev_type = FOR_TYPE_CHARACTER;
      } else if (is_complex(t)) {
        for_fmt_state st;
        // Fails when the edit table has width 0 for this type.
        if (!zrt::listio::setup_value(u, e, t, &st)) return leave(u, 48, 48);
        for (int part = 0; part < 2; ++part) {
          for_io_item pv = v;
          pv.address = elem + part * it.element_length;
          bool done = false;
          const std::int32_t r = put_complex(u, pv, st, real_area, &done);
          if (done) return r;
        }
      } else if (is_integer(t) || is_logical(t) || is_real(t)) {
        for_fmt_state st;
        if (!zrt::listio::setup_value(u, e, t, &st)) return leave(u, 48, 48);
        const std::int32_t w = static_cast<std::int8_t>(e.w);
        const bool real = is_real(t);
        const std::int32_t need = real && compact ? w + 1 : w;  // the extra blank is for REAL
        fit(u, need);
        if (need > left_in_record(u)) return leave(u, 66, 66);
        if (real && compact) {
          st.edit_modes |= zrt::fmt::mode_minimal_real;
          *u->cursor++ = ' ';
        }
        // The converter writes at the cursor without moving it; the branches below advance it by
        // the part of the field that is kept.
        const int r = for__format_output_item(&v, &st, u->cursor);
        if (r == 63) {
          if (!(u->status_flags & st_iomsg_present)) ls->deferred_error = 63;
        } else if (r != 0) {
          return leave(u, r, r);
        }
        if (real && compact) {
          // Counts the text up to its first blank, so the next value overwrites the rest of the
          // field: "1.5" in a field of 15 advances by 3.
          std::int32_t n = 0;
          if (u->cursor[0] != ' ')
            while (n < w && u->cursor[n] != ' ') ++n;
          u->cursor += n;
        } else if (compact) {
          // Reduces the leading blanks to one: "   42" with w = 5 becomes " 42" and advances by 3.
          u->cursor += for__lis_squeeze_blanks(u->cursor, w);
        } else {
          u->cursor += w;
        }
        // A later CHARACTER value reads this to decide whether it needs a separating blank.
        ls->prev_type = t;
      } else {
        return leave(u, 48, 48);
      }
      if (section)
        for__next_element_index(0, index, &shape);
      else
        elem += esize;
    }
  }
}

// An internal file takes the calling program's options for every statement.
bool wint_acquired(for_lub* u, std::uint64_t flags, std::int32_t*) {
  zrt::listio::internal_file_options(u, flags);
  u->file_name = k_file_name;
  return false;
}

constexpr for_stmt_desc k_wint_lis =
    zrt::records::internal_statement_desc(for_kind_write, "for_wint_lis", wint_acquired);

}  // namespace

namespace zrt::listio {

void internal_file_options(for_lub* u, std::uint64_t flags) {
  flags = zrt::valid_flags(flags);
  zrt::records::internal_base_options(u, flags);
  set_bit(u->option_flags, opt_no_separator, flags & FOR_SF_NO_SEPARATOR);
  set_bit(u->option_flags, opt_alt_list_widths, flags & FOR_SF_ALT_LIST);
  set_bit(u->override_flags, ovr_list_g_alt, flags & FOR_SF_LIST_G_ALT);
  set_bit(u->buffer_flags, buf_no_wrap_margin, flags & FOR_SF_NO_WRAP_MARGIN);
}

}  // namespace zrt::listio

extern "C" {

// The first item describes the internal file itself. Decoding it advances desc and args, so
// transfer starts at the first value to write.
std::int32_t for_write_int_lis(for_iocb* iocb, for_stmt_flags flags, const for_item_desc* items,
                               const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r =
          for__start_io_statement(&k_wint_lis, iocb, zrt::unit::internal, flags, kw, kwv, &u))
    return r;
  for_lis_state* ls = lis_of(u);
  // Clears the previous type, pair flags and kept errors of the last statement on this unit.
  std::memset(ls, 0, sizeof *ls);
  ls->lub = u;

  const std::uint8_t* desc = reinterpret_cast<const std::uint8_t*>(items);
  const std::uint8_t form = desc[1];
  for_io_item file{};
  for_io_shape shape{};
  if (const int r = for__next_io_item(&desc, &args, &file, &shape))
    return zrt::listio::error_exit(u, r, r);
  // Failures up to here use error_exit directly, not leave, as there is no work copy to put back
  // yet.
  if (const int r = zrt::records::internal_copy_begin(u, file, form, shape))
    return zrt::listio::error_exit(u, r, r);
  // Every record is one element long; a value that does not fit moves on by that much.
  const std::uint64_t L = zrt::records::internal_layout_of(file, form, false).element;
  u->record_size = u->recl = L;
  u->line_width = static_cast<std::uint16_t>(L);
  u->buffer_size = u->internal_len;
  // Blanks the first record, as next_record does for later ones; values and skipped bytes rely on
  // it.
  std::memset(u->buffer, ' ', static_cast<std::size_t>(u->data_end - u->buffer));
  return transfer(iocb, desc, args);
}

std::int32_t for_write_int_lis_xmit(for_iocb* iocb, const for_item_desc* items,
                                    const std::uint64_t* args) {
  // Without a unit there is no open statement to continue, so the call does nothing and reports
  // success.
  if (!iocb || !iocb->lub) return 0;
  return transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

}  // extern "C"
