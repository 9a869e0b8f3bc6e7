// List-directed WRITE, PRINT and TYPE to an external unit: the statement entry, the value
// loop of every call, COMPLEX and CHARACTER values, and user-defined derived-type output.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "listio/lis_input.h"
#include "listio/listio.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "records/fmt_record.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/for_nt_open_proc.h"
#include "zorbelrt/cvt.h"
#include "zorbelrt/dope_vector.h"
#include "zorbelrt/listio.h"

using namespace zrt::lub;

namespace {

// Under FORTRAN carriage control the record writer takes the first byte of the record as its
// carriage-control character; the line keeps the columns it would have with the
// control bytes in front of it.
constexpr std::int64_t k_fortran_origin = 5;
// The COMPLEX writer's number for a pair it cannot place.
constexpr int k_complex_unplaced = 38;

for_lis_state* lis_of(for_lub* u) { return static_cast<for_lis_state*>(u->lis_state); }
bool is_stream(const for_lub* u) { return (u->access_flags & acc_stream) != 0; }
std::int32_t& prev_type(for_lub* u) { return static_cast<for_lis_state*>(u->lis_state)->prev_type; }

std::int64_t unit_room(for_lub* u) {
  // A child transfer of an internal file's parent counts from the current record.
  std::int64_t used =
      u->cursor -
      (u->unit == zrt::unit::internal ? u->record_start : zrt::records::fmt_record_area(u));
  if (u->carriage_control == zrt::cc::fortran) used += k_fortran_origin + 1;
  std::int64_t room = static_cast<std::int64_t>(u->line_width) - used;
  // Never past the record area, whatever the line width says.
  const std::int64_t area = u->data_end ? u->data_end - u->cursor : 0;
  return std::min(room, area);
}

bool nothing_read_ahead(const for_lub* u) {
  return !(u->record_flags & rec_streamed) && !(u->io_flags & io_read_ahead);
}

// for__discard_read_ahead(u, 0) where it has something to do; it is a no-op otherwise.
int discard_read_ahead(for_lub* u) {
  if (nothing_read_ahead(u)) return 0;
  return for__discard_read_ahead(u, 0);
}

// The record end and the next record's start in one step, where the record stays in the
// buffer and nothing read ahead is to be passed over between them.
bool put_held_and_begin(for_lub* u) {
  return nothing_read_ahead(u) && zrt::records::put_held_fmt_record(u, true);
}

using zrt::type::is_complex;
using zrt::type::is_integer;
using zrt::type::is_logical;
using zrt::type::is_real;

// The per-call working set of the value loop.
struct call_state {
  for_lub* u;
  for_lis_state* ls;
  const for_list_edit_entry* table;
  std::int64_t room;
  bool compact;
  bool exited;  // the statement left through the error exit
  std::int32_t result;
  // The edit state of the last numeric type written; the next value of that type reuses it.
  std::int32_t st_type;
  for_fmt_state st;
  // The conversion that edit state gives a value of st_type, once settled (planned).
  bool planned;
  zrt::fmt::output_plan plan;
};

std::int32_t leave(call_state& c, std::int32_t msg, std::int32_t iostat) {
  c.exited = true;
  c.result = zrt::listio::error_exit(c.u, msg, iostat);
  return c.result;
}

// Ends the record inside the statement; false when the statement left.
bool end_record(call_state& c, bool character) {
  for_lub* u = c.u;
  if (u->unit == zrt::unit::internal) {
    // A child transfer writes into its parent's internal record only.
    leave(c, 66, 66);
    return false;
  }
  const std::uint8_t cc = u->carriage_control, rt = u->record_type;
  if (is_stream(u)) {
    u->carriage_control = zrt::cc::none;
    u->record_type = zrt::rt::stream;
  } else {
    c.ls->record_flags |= lis_rec_new;
    prev_type(u) = 0;
    if (put_held_and_begin(u)) {
      c.room = unit_room(u);
      return true;
    }
  }
  const int r = for__put_fmt_seq_record(u);
  u->carriage_control = cc;
  u->record_type = rt;
  if (r != 0) {
    c.ls->deferred_error = static_cast<std::uint32_t>(r);
    if (character) {
      leave(c, r, r);
      return false;
    }
  }
  if (discard_read_ahead(u) != 0) {
    leave(c, 38, 38);
    return false;
  }
  if (const int b = zrt::records::begin_fmt_record(u, true, "for_wseq_lis", __LINE__)) {
    leave(c, b, b);
    return false;
  }
  c.room = unit_room(u);
  return true;
}

// Result 63 of a conversion: kept for the end of the list unless IOMSG= takes it.
void defer_63(for_lub* u, for_lis_state* ls) {
  if (!(u->status_flags & st_iomsg_present)) ls->deferred_error = 63;
}

bool converted(cvt_status s) {
  return s == CVT_SUCCESS || s == CVT_NAN_WRITTEN || s == CVT_INFINITY_WRITTEN;
}

bool is_signed_integer(int t) {
  return t == FOR_TYPE_INT1 || t == FOR_TYPE_INT2 || t == FOR_TYPE_INT4 || t == FOR_TYPE_INT8;
}

// The Iw field of a signed INTEGER with at least one digit, as the item converter writes it
// under the list-directed edit: 0, or 63 when the field cannot hold the value.
[[gnu::always_inline]] inline int integer_field(const for_io_item& it, std::int32_t w, bool plus,
                                                char* out) {
  const std::uint32_t flags = plus ? CVT_SIGN_PLUS : 0;
  cvt_status s;
  switch (it.type_code) {
    case FOR_TYPE_INT1: {
      std::int8_t v;
      std::memcpy(&v, it.address, 1);
      s = cvt_integer_to_text(v, w, 1, flags, out);
      break;
    }
    case FOR_TYPE_INT2: {
      std::int16_t v;
      std::memcpy(&v, it.address, 2);
      s = cvt_integer_to_text(v, w, 1, flags, out);
      break;
    }
    case FOR_TYPE_INT4: {
      std::int32_t v;
      std::memcpy(&v, it.address, 4);
      s = cvt_integer_to_text(v, w, 1, flags, out);
      break;
    }
    default: {
      std::int64_t v;
      std::memcpy(&v, it.address, 8);
      s = cvt_integer64_to_text(v, w, 1, flags, out);
      break;
    }
  }
  return converted(s) ? 0 : 63;
}

// A signed INTEGER under the Iw edit goes straight to its converter: the edit state holds
// nothing it reads but the SIGN= mode.
bool goes_direct(const for_list_edit_entry& e, int type) {
  return e.opcode == FOR_FMT_IW && e.w != 0 && is_signed_integer(type) && zrt::records::short_paths;
}

// `direct` is goes_direct(e, it.type_code), `real` is_real(it.type_code): the same for every
// element of an item.
bool write_numeric(call_state& c, const for_io_item& it, const for_list_edit_entry& e, bool direct,
                   bool real) {
  for_lub* u = c.u;
  for_fmt_state& st = c.st;
  if (!direct && c.st_type != it.type_code) {
    c.st_type = -1;
    if (!zrt::listio::setup_value(u, e, it.type_code, &st)) {
      leave(c, 48, 48);
      return false;
    }
    if (!real) st.digits = 1;
    c.st_type = it.type_code;
    c.planned = false;
  }
  const std::int32_t w = static_cast<std::int8_t>(e.w);
  const bool compact = (u->override_flags & ovr_list_g_alt) != 0;
  if (compact && (real || is_integer(it.type_code))) c.compact = true;
  const std::int32_t need = real && c.compact ? w + 1 : w;
  if (c.room < need && !end_record(c, false)) return false;
  if (u->data_end - u->cursor < need) {
    leave(c, 66, 66);
    return false;
  }
  if (real && c.compact) {
    if (!(st.edit_modes & zrt::fmt::mode_minimal_real)) c.planned = false;
    st.edit_modes |= zrt::fmt::mode_minimal_real;
    *u->cursor++ = ' ';
  }
  int r;
  if (direct) {
    r = integer_field(it, w, u->sign == 2, u->cursor);
  } else if (zrt::records::short_paths) {
    // The item converter's own steps, its conversion settled once for the values that share
    // the edit state.
    if (!c.planned) {
      zrt::fmt::prepare_output(it.type_code, &st, &c.plan);
      c.planned = true;
    }
    r = zrt::fmt::run_output(c.plan, &it, u->cursor);
  } else {
    r = for__format_output_item(&it, &st, u->cursor);
  }
  if (r == 63) {
    defer_63(u, c.ls);
  } else if (r != 0) {
    leave(c, r, r);
    return false;
  }
  if (c.compact && real) {
    std::int32_t n = 0;
    if (u->cursor[0] != ' ')
      while (n < w && u->cursor[n] != ' ') ++n;
    u->cursor += n;
  } else if (c.compact) {
    u->cursor += for__lis_squeeze_blanks(u->cursor, w);
  } else {
    u->cursor += w;
  }
  prev_type(u) = it.type_code;
  c.room -= need;
  return true;
}

// The record's leading blank at a record start; the room is not lowered under FORTRAN
// carriage control, whose first column is the control character.
void lead_blank(call_state& c) {
  for_lub* u = c.u;
  if (!(c.ls->record_flags & lis_rec_new)) return;
  const bool fortran = u->carriage_control == zrt::cc::fortran;
  if (c.room > 1) {
    *u->cursor++ = ' ';
    if (!fortran) --c.room;
    c.ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_new);
  } else if (c.room == 1) {
    if (fortran) {
      *u->cursor++ = ' ';
      c.ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_new);
    } else {
      c.room = 0;
    }
  }
}

void copy_text(call_state& c, const char*& src, std::int64_t& left, std::int64_t n) {
  if (n <= 0) return;
  std::memcpy(c.u->cursor, src, static_cast<std::size_t>(n));
  c.u->cursor += n;
  src += n;
  left -= n;
  c.room -= n;
}

bool write_character(call_state& c, const for_io_item& it) {
  for_lub* u = c.u;
  const bool std_list = (u->option_flags & opt_pad_allowed) != 0;
  const bool delimited = std_list && (u->delim == '\'' || u->delim == '"');
  std::int64_t L = it.element_length > 0 ? it.element_length : 0;
  const char* src = static_cast<const char*>(it.address);
  const std::int64_t room0 = c.room;
  const std::int64_t line_room =
      static_cast<std::int64_t>(u->line_width) -
      (u->carriage_control == zrt::cc::fortran ? k_fortran_origin + 1 : 0);
  if (c.room >= L) lead_blank(c);
  char* scratch = nullptr;
  if (std_list && delimited) {
    // Bounded by its own capacity as well as by the record size.
    const std::uint64_t cap = u->buffer_size;
    const std::uint64_t limit = std::min<std::uint64_t>(cap, u->record_size);
    void* mem = nullptr;
    if (const int r = for__vm_get(cap ? cap : 1, 0, &mem)) {
      leave(c, r, r);
      return false;
    }
    scratch = static_cast<char*>(mem);
    std::uint64_t n = 0;
    bool full = false;
    auto put = [&](char ch) {
      if (n >= limit) {
        full = true;
        return;
      }
      scratch[n++] = ch;
    };
    if (prev_type(u) != 0) put(' ');
    put(static_cast<char>(u->delim));
    for (std::int64_t i = 0; i < L && !full; ++i) {
      put(src[i]);
      if (src[i] == static_cast<char>(u->delim)) put(src[i]);
    }
    put(static_cast<char>(u->delim));
    if (full) {
      for__vm_free(scratch);
      leave(c, 97, 97);
      return false;
    }
    src = scratch;
    L = static_cast<std::int64_t>(n);
  } else if (std_list) {
    const std::int32_t p = prev_type(u);
    if (p != 0 && p != FOR_TYPE_CHARACTER && c.room > 0 && !(u->option_flags & opt_no_separator)) {
      *u->cursor++ = ' ';
      --c.room;
    }
  }
  auto fail = [&](std::int32_t m) {
    if (scratch) for__vm_free(scratch);
    leave(c, m, m);
    return false;
  };
  if (u->record_size < 2 && L > c.room) return fail(66);
  std::int64_t left = L;
  // A value that does not fit after other values starts on a new record; at the start of
  // a record there is nothing to end.
  if (L > room0 && u->cursor != u->record_start) {
    if (room0 == line_room || (u->option_flags & opt_alt_list_widths)) {
      lead_blank(c);
      copy_text(c, src, left, std::min(c.room, left));
    }
    if (!end_record(c, true)) {
      if (scratch) for__vm_free(scratch);
      return false;
    }
  }
  while (c.room < left) {
    if (!delimited) lead_blank(c);
    const std::int64_t n = std::min(std::max<std::int64_t>(c.room, 0), left);
    // Nothing copied into an empty record: every further record would be the same.
    if (n == 0 && u->cursor == u->record_start) return fail(66);
    copy_text(c, src, left, n);
    if (!end_record(c, true)) {
      if (scratch) for__vm_free(scratch);
      return false;
    }
  }
  lead_blank(c);
  if (c.room < left) {
    copy_text(c, src, left, std::max<std::int64_t>(c.room, 0));
    if (!end_record(c, true)) {
      if (scratch) for__vm_free(scratch);
      return false;
    }
  }
  copy_text(c, src, left, left);
  if (scratch && for__vm_free(scratch) != 0) {
    leave(c, 41, 41);
    return false;
  }
  prev_type(u) = FOR_TYPE_CHARACTER;
  return true;
}

// Ends the record inside the COMPLEX writer: a write failure is only kept.
bool complex_end_record(for_lub* u, for_lis_state* ls) {
  if (u->unit == zrt::unit::internal) return false;
  const std::uint8_t cc = u->carriage_control, rt = u->record_type;
  if (is_stream(u)) {
    u->carriage_control = zrt::cc::none;
    u->record_type = zrt::rt::stream;
  } else {
    ls->record_flags |= lis_rec_new;
    prev_type(u) = 0;
  }
  const int r = for__put_fmt_seq_record(u);
  u->carriage_control = cc;
  u->record_type = rt;
  if (r != 0) ls->deferred_error = static_cast<std::uint32_t>(r);
  if (discard_read_ahead(u) != 0) return false;
  return zrt::records::begin_fmt_record(u, true, "for_wseq_lis", __LINE__) == 0;
}

std::int32_t text_length(const char* area) {
  std::int32_t n = 0;
  while (n < 64 && area[n] != ' ') ++n;
  return n;
}

// Left-justifies the converted text of a part in its 64-byte area.
void justify(char* area) {
  std::int32_t b = 0;
  while (b < 64 && area[b] == ' ') ++b;
  if (b > 0 && b < 64) {
    std::memmove(area, area + b, static_cast<std::size_t>(64 - b));
    std::memset(area + 64 - b, ' ', static_cast<std::size_t>(b));
  }
}

// The item loop of one call.  0 at type code 2; at type code 1 the end of statement.
std::int32_t transfer(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* args);

// The records an unbuffered unit gathered in the statement go out in one write.
bool flush_gathered(for_lub* u) {
  if (!(u->stmt->marks & smark_gather_records)) return true;
  u->stmt->marks &= static_cast<std::uint8_t>(~smark_gather_records);
  return !(u->io_flags & io_out_buffered) || for__write_output(u, nullptr, 0) >= 0;
}

std::int32_t end_statement(for_lub* u) {
  for_lis_state* ls = lis_of(u);
  std::uint32_t e = ls->deferred_error ? ls->deferred_error : ls->kept_error;
  if (e)
    return zrt::listio::error_exit(u, static_cast<std::int32_t>(e), static_cast<std::int32_t>(e));
  if (u->child_depth == 0) {
    char* end = u->output_high && u->output_high > u->cursor ? u->output_high : u->cursor;
    if (end <= u->record_start && (ls->record_flags & lis_rec_new)) {
      if (u->record_size < 2) return zrt::listio::error_exit(u, 66, 66);
      *u->cursor++ = ' ';
    }
    ls->record_flags |= lis_rec_new;
    prev_type(u) = 0;
    const bool gathered = (u->stmt->marks & smark_gather_records) != 0;
    if (!gathered && put_held_and_begin(u)) {
      // The next statement on this unit starts on the record begun here.
      u->record_flags |= rec_area_ready;
    } else {
      if (const int r = gathered && zrt::records::put_held_fmt_record(u, false)
                            ? 0
                            : for__put_fmt_seq_record(u)) {
        ls->deferred_error = static_cast<std::uint32_t>(r);
        return zrt::listio::error_exit(u, r, r);
      }
      if (discard_read_ahead(u) != 0) return zrt::listio::error_exit(u, 38, 38);
      if (!flush_gathered(u)) return zrt::listio::error_exit(u, 38, 38);
      if (const int b = zrt::records::begin_fmt_record(u, true, "for_wseq_lis", __LINE__))
        return zrt::listio::error_exit(u, b, b);
      // Blanked now instead of at the next statement's start, which then starts on it.
      zrt::records::blank_fmt_record(u);
      u->record_flags |= rec_area_ready;
    }
  }
  return zrt::io::end_statement(u, zrt::io::end_clear_marks | zrt::io::end_free_iomsg);
}

std::int32_t transfer(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* args) {
  for_lub* u = iocb->lub;
  call_state c;
  c.u = u;
  c.compact = c.exited = false;
  c.result = 0;
  c.st_type = -1;
  c.planned = false;
  c.ls = lis_of(u);
  c.ls->deferred_error = 0;
  c.table = for_list_edit_table[(u->option_flags & opt_alt_list_widths) ? 1 : 0];
  c.room = std::max<std::int64_t>(unit_room(u), 0);
  char real_part[64];
  for (;;) {
    // The list's end and a numeric scalar, the common items, without the general decoder.
    const std::uint8_t type = desc[0];
    if (type == FOR_TYPE_END_LIST) return end_statement(u);
    if (type == FOR_TYPE_END_CALL) {
      if (c.ls->deferred_error == 63) c.ls->kept_error = 63;
      return 0;
    }
    // Only what the item's form fills is read: the shape's dimensions for sections alone.
    for_io_item it;
    for_io_shape shape;
    shape.form = 0;
    shape.rank = 0;
    const std::uint8_t form = desc[1];
    const for_type_size ts = for_type_size_table[type <= FOR_TYPE_LAST ? type : 0];
    if ((form == FOR_FORM_VALUE || form == FOR_FORM_ADDRESS || form == FOR_FORM_ADDRESS_ALT) &&
        ts.size > 0 && (is_integer(type) || is_logical(type) || is_real(type))) {
      it.type_code = type;
      it.byte_length = static_cast<std::uint64_t>(ts.size);
      it.element_length = ts.size;
      if (form == FOR_FORM_VALUE) {
        it.address = const_cast<std::uint64_t*>(args);
        args += ts.slots ? ts.slots : 1;
      } else {
        it.address = reinterpret_cast<void*>(args[0]);
        args += 1;
      }
      desc += 2;
    } else if (const int r = for__next_io_item(&desc, &args, &it, &shape)) {
      return zrt::listio::error_exit(u, r, r);
    }
    if (it.type_code == FOR_TYPE_END_CALL) {
      if (c.ls->deferred_error == 63) c.ls->kept_error = 63;
      return 0;
    }
    if (it.type_code == FOR_TYPE_END_LIST) return end_statement(u);
    const int t = it.type_code;
    if (t == FOR_TYPE_UDIO) {
      std::int32_t msg = 0, iostat = 0;
      if (zrt::listio::call_udio(u, it, &msg, &iostat))
        return zrt::listio::error_exit(u, msg, iostat);
      c.st_type = -1;
      c.room = std::max<std::int64_t>(c.room, 0);
      continue;
    }
    const bool section = form == FOR_FORM_SECTION || form == FOR_FORM_SECTION_LENGTH;
    std::uint64_t count = 1;
    if (section || form == FOR_FORM_ARRAY || form == FOR_FORM_ARRAY_LENGTH)
      count = it.element_length > 0
                  ? it.byte_length / static_cast<std::uint64_t>(
                                         is_complex(t) ? 2 * it.element_length : it.element_length)
                  : 0;
    std::int64_t index[31];
    for (int d = 0; d < shape.rank && section; ++d) index[d] = shape.dim[d].lower;
    char* elem = static_cast<char*>(it.address);
    const std::int64_t esize = is_complex(t) ? 2 * it.element_length : it.element_length;
    const for_list_edit_entry& e = c.table[t < 72 ? t : 0];
    const bool real = is_real(t);
    const bool numeric = is_integer(t) || is_logical(t) || real;
    const bool direct = numeric && goes_direct(e, t);
    for (std::uint64_t k = 0; k < count; ++k) {
      if (section) {
        elem = static_cast<char*>(shape.base);
        for (int d = 0; d < shape.rank; ++d)
          elem += (index[d] - shape.dim[d].lower) * shape.dim[d].stride;
      }
      if (numeric) {
        it.address = elem;
        if (!write_numeric(c, it, e, direct, real)) return c.result;
      } else if (t == FOR_TYPE_CHARACTER) {
        it.address = elem;
        if (!write_character(c, it)) return c.result;
      } else if (is_complex(t)) {
        for_fmt_state st;
        if (!zrt::listio::setup_value(u, e, t, &st)) return zrt::listio::error_exit(u, 48, 48);
        for (int part = 0; part < 2; ++part) {
          for_io_item v = it;
          v.address = elem + part * it.element_length;
          for_fmt_state s2 = st;
          const int r = for__wseq_lis_put_complex(u, &v, &s2, real_part);
          c.room -= static_cast<std::int8_t>(e.w);
          if (r == 63) return zrt::listio::error_exit(u, 63, 63);
          if (r == k_complex_unplaced) return zrt::listio::error_exit(u, 38, 66);
          if (r != 0) return zrt::listio::error_exit(u, r, r);
        }
      } else {
        return zrt::listio::error_exit(u, 48, 48);
      }
      c.ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_new);
      if (section) {
        for__next_element_index(0, index, &shape);
      } else {
        elem += esize;
      }
    }
  }
}

// The plan of the last REAL scalar a lone-value statement of this thread converted, and what
// it was made from: the type and the unit's modes that the edit state and its plan read.
struct real_plan_cache {
  std::uint64_t key;  // 0: none
  zrt::fmt::output_plan plan;
};
// Where the object format has it (ELF), the initial-exec model finds the thread's copy
// without a call.
#if defined(__ELF__)
#define ZRT_TLS_OWN __attribute__((tls_model("initial-exec")))
#else
#define ZRT_TLS_OWN
#endif
constinit thread_local real_plan_cache t_real_plan ZRT_TLS_OWN = {};

std::uint64_t real_plan_key(const for_lub* u, int type) {
  return 1ull << 56 | static_cast<std::uint64_t>(type) | std::uint64_t{u->sign} << 8 |
         std::uint64_t{u->round} << 16 | std::uint64_t{u->decimal} << 24 |
         std::uint64_t{u->option_flags} << 32 | std::uint64_t{u->override_flags} << 40 |
         std::uint64_t(u->conn_flags & conn_minus_zero) << 48;
}

// The types a lone value takes the short way: 1 a signed INTEGER, 2 REAL(4) and REAL(8).
struct lone_kinds {
  std::uint8_t k[256];
  constexpr lone_kinds() : k() {
    for (int t : {FOR_TYPE_INT1, FOR_TYPE_INT2, FOR_TYPE_INT4, FOR_TYPE_INT8}) k[t] = 1;
    k[FOR_TYPE_REAL4] = k[FOR_TYPE_REAL8] = 2;
  }
};
constexpr lone_kinds k_lone_kinds{};

// A statement of one INTEGER or REAL scalar and the list's end, as the item loop writes it
// when the value fits the record: the loop's set-up and decoding left out.  False when the
// statement needs the loop (nothing is changed then); else *result is the statement's.
bool lone_value(for_lub* u, const std::uint8_t* desc, const std::uint64_t* args,
                std::int32_t* result) {
  const std::uint8_t t = desc[0], form = desc[1];
  if ((form != FOR_FORM_VALUE && form != FOR_FORM_ADDRESS && form != FOR_FORM_ADDRESS_ALT) ||
      desc[2] != FOR_TYPE_END_LIST || !zrt::records::short_paths ||
      (u->override_flags & ovr_list_g_alt))
    return false;
  const std::uint8_t kind = k_lone_kinds.k[t];
  if (kind == 0) return false;
  const bool integer = kind == 1;
  const for_list_edit_entry& e =
      for_list_edit_table[(u->option_flags & opt_alt_list_widths) ? 1 : 0][t];
  if (e.w == 0 || (integer && e.opcode != FOR_FMT_IW)) return false;
  const std::int32_t w = static_cast<std::int8_t>(e.w);
  if (std::max<std::int64_t>(unit_room(u), 0) < w || u->data_end - u->cursor < w) return false;
  for_io_item it;
  it.type_code = t;
  it.byte_length = static_cast<std::uint64_t>(for_type_size_table[t].size);
  it.element_length = for_type_size_table[t].size;
  it.address =
      form == FOR_FORM_VALUE ? const_cast<std::uint64_t*>(args) : reinterpret_cast<void*>(args[0]);
  int r;
  if (integer) {
    r = integer_field(it, w, u->sign == 2, u->cursor);
  } else {
    real_plan_cache& pc = t_real_plan;
    const std::uint64_t key = real_plan_key(u, t);
    if (pc.key != key) {
      for_fmt_state st;
      (void)zrt::listio::setup_value(u, e, t, &st);
      zrt::fmt::prepare_output(t, &st, &pc.plan);
      pc.key = key;
    }
    r = zrt::fmt::run_output(pc.plan, &it, u->cursor);
  }
  for_lis_state* ls = lis_of(u);
  if (r == 63) {
    defer_63(u, ls);
  } else if (r != 0) {
    *result = zrt::listio::error_exit(u, r, r);
    return true;
  }
  u->cursor += w;
  ls->prev_type = t;
  ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_new);
  *result = end_statement(u);
  return true;
}

// Without a wrap margin a record is as long as the buffer.
void wseq_connected(for_lub* u, std::uint64_t) {
  if (u->buffer_flags & buf_no_wrap_margin) {
    u->record_size = u->buffer_size;
    u->line_width = static_cast<std::uint16_t>(u->buffer_size);
  }
}

constexpr for_stmt_desc k_wseq_lis = {
    .kind = for_kind_write_seq,
    .access = 1,  // SEQUENTIAL
    .status = 4,  // UNKNOWN
    .form = 1,    // FORMATTED
    .formatted = true,
    .eor = false,
    .internal_file = false,
    .option_scopes = option_scope_no_separator,
    .checks =
        stmt_check_writable | stmt_check_not_keyed | stmt_check_formatted | stmt_check_sequential,
    .source = "for_wseq_lis",
    .on_acquired = zrt::records::fmt_write_acquired,
    .on_connected = wseq_connected,
    .keeps_ready_area = true,
};

}  // namespace

namespace zrt::listio {

[[gnu::noinline]] std::int32_t error_exit(for_lub* u, std::int32_t message, std::int32_t iostat) {
  // What the statement wrote is on the file before it reports; a failure there is the
  // statement's own error's to report.
  (void)flush_gathered(u);
  return zrt::io::fail_statement(u, 1, message, iostat, zrt::io::fail_free_iomsg);
}

bool setup_value(for_lub* u, const for_list_edit_entry& e, int type, for_fmt_state* st) {
  // A value's conversion reads these fields only; the format-walk part is left alone.
  st->lub = u;
  st->fmt_start = st->fmt_cur = nullptr;
  st->edit_modes = 0;
  st->round_byte = 0;
  st->decimal_byte = 0;
  st->seen_flags = 0;
  if (e.w == 0) return false;
  st->width = static_cast<std::int8_t>(e.w);
  st->digits = is_integer(type) || is_logical(type) ? 1 : e.d;
  st->exp_digits = e.e;
  st->scale = 1;
  st->base_opcode = e.opcode;
  st->stmt_flags = zrt::fmt::sf_list_output;
  switch (u->sign) {
    case 1:
      st->edit_modes |= zrt::fmt::mode_s;
      break;
    case 2:
      st->edit_modes |= zrt::fmt::mode_sp;
      break;
    case 3:
      st->edit_modes |= zrt::fmt::mode_ss;
      break;
    default:
      break;
  }
  if (u->option_flags & opt_alt_list_widths) st->round_byte |= 0x01;
  st->round_byte |= zrt::listio::round_bits(u);
  return true;
}

bool call_udio(for_lub* u, const for_io_item& item, std::int32_t* msg_out,
               std::int32_t* iostat_out) {
  for_lis_state* ls = lis_of(u);
  if ((ls->record_flags & lis_rec_new) && u->unit != zrt::unit::internal) {
    // The record's leading blank, as before text.
    const std::int64_t room = unit_room(u);
    if (room > 1 || (room == 1 && u->carriage_control == zrt::cc::fortran)) *u->cursor++ = ' ';
    ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_new);
  }
  const bool stop =
      zrt::records::run_child_formatted(u, item, "LISTDIRECTED", 12, nullptr, msg_out, iostat_out);
  u->output_high = nullptr;
  return stop;
}

}  // namespace zrt::listio

extern "C" {

std::int32_t for__lis_squeeze_blanks(char* field, std::int32_t w) {
  std::int32_t b = 0;
  while (b < w && field[b] == ' ') ++b;
  if (b == w || b == 1) return w;
  std::int32_t end = b;
  while (end < w && field[end] != ' ') ++end;
  if (b == 0) {
    const std::int32_t n = end == w ? w + 1 : w;
    std::memmove(field + 1, field, static_cast<std::size_t>(n - 1));
    field[0] = ' ';
    return n;
  }
  std::memmove(field + 1, field + b, static_cast<std::size_t>(w - b));
  std::memset(field + 1 + (w - b), ' ', static_cast<std::size_t>(b - 1));
  return w - b + 1;
}

int for__wseq_lis_put_complex(for_lub* u, const for_io_item* item, for_fmt_state* st,
                              char* scratch) {
  for_lis_state* ls = lis_of(u);
  st->edit_modes |= zrt::fmt::mode_minimal_real;
  const bool real_part = !(ls->end_flags & lis_end_real_done);
  char imag[64];
  char* area = real_part ? scratch : imag;
  std::memset(area, ' ', 64);
  const int r = for__format_output_item(item, st, area);
  if (r == 63)
    defer_63(u, ls);
  else if (r != 0)
    return r;
  justify(area);
  if (real_part) {
    ls->end_flags |= lis_end_real_done;
    return 0;
  }
  const std::int32_t re = text_length(scratch), im = text_length(imag);
  const std::int32_t w = st->width;
  const std::int32_t total = re + im + 4;
  std::int32_t pad = 1;
  if (u->option_flags & opt_alt_list_widths) pad = std::max(2 * w + 3 - total, 0);
  const std::int64_t A = re + pad + 2, B = im + 1;
  const std::int64_t lw = static_cast<std::int64_t>(u->line_width) -
                          (u->carriage_control == zrt::cc::fortran ? k_fortran_origin + 1 : 0);
  std::int64_t room = unit_room(u);
  if (lw < total) {
    if (lw < A || lw < B) return k_complex_unplaced;
    if (room < A) {
      if (!complex_end_record(u, ls)) return k_complex_unplaced;
      room = unit_room(u);
    }
  } else if (room < A + B) {
    if (!complex_end_record(u, ls)) return k_complex_unplaced;
    room = unit_room(u);
  }
  std::memset(u->cursor, ' ', static_cast<std::size_t>(pad));
  u->cursor += pad;
  *u->cursor++ = '(';
  std::memcpy(u->cursor, scratch, static_cast<std::size_t>(re));
  u->cursor += re;
  *u->cursor++ = u->decimal == 2 ? ';' : ',';
  room -= A;
  if (room < B) {
    if (!complex_end_record(u, ls)) return k_complex_unplaced;
    *u->cursor++ = ' ';
  }
  std::memcpy(u->cursor, imag, static_cast<std::size_t>(im));
  u->cursor += im;
  *u->cursor++ = ')';
  ls->end_flags =
      static_cast<std::uint8_t>((ls->end_flags & ~lis_end_real_done) | lis_end_pair_done);
  prev_type(u) = item->type_code;
  return ls->deferred_error == 63 ? 63 : 0;
}

// The pattern of every statement entry: the statement describes itself once (k_wseq_lis
// above), for__start_io_statement takes and prepares the unit, and from then on every
// failure leaves through the statement's error exit (here zrt::listio::error_exit, which
// calls for__stmt_error), whose result the entry returns.
std::int32_t for_write_seq_lis(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                               const for_item_desc* items, const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(&k_wseq_lis, iocb, unit, flags, kw, kwv, &u))
    return r;
  const bool child = u->child_depth > 0;
  for_lis_state* ls = lis_of(u);
  if (!ls) return zrt::listio::error_exit(u, 257, 31);
  std::memset(ls, 0, sizeof *ls);
  ls->lub = u;
  if (is_stream(u)) {
    if (const int r = for__stream_position(u)) return zrt::listio::error_exit(u, r, r);
  }
  // The mark is this statement's alone: the record it writes into is no longer blank.
  const bool ready = (u->record_flags & rec_area_ready) && nothing_read_ahead(u);
  u->record_flags &= static_cast<std::uint8_t>(~rec_area_ready);
  for_shared_file* s = u->shared_file;
  if (s && s->marks[sf_nonadv_pending] && s->prompt_unit == u) {
    s->marks[sf_nonadv_pending] = 0;
    u->output_high = nullptr;
    ls->record_flags |= lis_rec_new;
  } else if (!child) {
    if (discard_read_ahead(u) != 0) return zrt::listio::error_exit(u, 38, 38);
    if (!ready) {
      if (const int b = zrt::records::begin_fmt_record(u, false, "for_wseq_lis", __LINE__))
        return zrt::listio::error_exit(u, b, b);
      zrt::records::blank_fmt_record(u);
    }
    ls->record_flags |= lis_rec_new;
  }
  if ((u->option_flags & opt_pad_allowed) && s && s->marks[sf_nonadv_read_pending] &&
      zrt::plat::handle_file_type(u->handle) != zrt::plat::file_type_char) {
    s->marks[sf_nonadv_read_pending] = 0;
    (void)discard_read_ahead(u);
  }
  // An unbuffered file that no other unit shares (no console, no prompt to hand over) gets
  // the statement's records in one write at its end.
  if (!child && !(u->naming_flags & name_buffered) && u->access_class == 3 &&
      (!s || zrt::units::registry_references(s) == 1))
    u->stmt->marks |= smark_gather_records;
  const auto* desc = reinterpret_cast<const std::uint8_t*>(items);
  if (std::int32_t r = 0; lone_value(u, desc, args, &r)) return r;
  return transfer(iocb, desc, args);
}

std::int32_t for_write_seq_lis_xmit(for_iocb* iocb, const for_item_desc* items,
                                    const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  return transfer(iocb, reinterpret_cast<const std::uint8_t*>(items), args);
}

}  // extern "C"
