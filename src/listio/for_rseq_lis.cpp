// List-directed READ from an external unit: the statement entry and its item-transfer
// companion, and the item transfer that internal list-directed READ shares: one value
// for every element (both parts of a COMPLEX element from one constant), repeat counts
// across items and calls, user-defined derived-type input as a child transfer.
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "convert/cvt_short_decimal.h"
#include "core/runtime.h"
#include "listio/lis_input.h"
#include "platform/connection.h"
#include "platform/platform.h"
#include "records/child_io.h"
#include "records/for_get.h"
#include "records/internal_file.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "zorbelrt/listio.h"

using namespace zrt::lub;
using zrt::type::is_complex;
using zrt::type::is_integer;
using zrt::type::is_logical;
using zrt::type::is_real;

namespace {

namespace err = zrt::err;

for_lis_state* lis_of(for_lub* u) { return static_cast<for_lis_state*>(u->lis_state); }

// Bytes of one value (one part of a COMPLEX) of a numeric or logical type; 0 for others.
std::int64_t value_bytes(int t) {
  switch (t) {
    case FOR_TYPE_INT1:
    case FOR_TYPE_UINT1:
    case FOR_TYPE_LOG1:
      return 1;
    case FOR_TYPE_INT2:
    case FOR_TYPE_UINT2:
    case FOR_TYPE_LOG2:
      return 2;
    case FOR_TYPE_INT4:
    case FOR_TYPE_UINT4:
    case FOR_TYPE_LOG4_ALT:
    case FOR_TYPE_LOG4:
    case FOR_TYPE_REAL4_VAXF:
    case FOR_TYPE_REAL4:
    case FOR_TYPE_COMPLEX4:
    case FOR_TYPE_COMPLEX4_ALT:
    case FOR_TYPE_COMPLEX_VAXF:
      return 4;
    case FOR_TYPE_INT8:
    case FOR_TYPE_UINT8:
    case FOR_TYPE_LOG8:
    case FOR_TYPE_REAL8_VAXD:
    case FOR_TYPE_REAL8_VAXG:
    case FOR_TYPE_REAL8:
    case FOR_TYPE_COMPLEX8:
    case FOR_TYPE_COMPLEX_VAXD:
    case FOR_TYPE_COMPLEX_VAXG:
    case FOR_TYPE_COMPLEX8_ALT:
      return 8;
    case FOR_TYPE_REAL16:
    case FOR_TYPE_COMPLEX16:
      return 16;
    default:
      return 0;
  }
}

// The working set of one call.
struct reader {
  for_lub* u;
  for_lis_state* ls;
  bool internal;
  const for_list_edit_entry* table;
  std::uint8_t round_bits;
  // Values may be rounded by the processor's own arithmetic: 1 yes, 0 no, -1 not yet known.
  int exact_short_cuts;
  for_fmt_state st;
};

// The conversion state for the current token into an item of type t.
for_fmt_state& setup(reader& r, int t) {
  for_fmt_state& st = r.st;
  const for_list_edit_entry& e = r.table[t < 72 ? t : 0];
  st.lub = r.u;
  st.edit_modes = 0;
  st.round_byte = r.round_bits;
  st.decimal_byte = 0;
  st.stmt_flags = 0;
  st.scale = 0;
  st.base_opcode = e.opcode;
  st.exp_digits = e.e;
  st.digits = (r.ls->token_flags & lis_tok_has_point) ? e.d : 0;
  st.width = r.ls->token_len;
  return st;
}

// The common decimal numbers that one IEEE operation rounds correctly, from the digits the
// scanner kept: the same value the text conversion gives, without reading the text again.
// False: not such a case.
bool exact_real(reader& r, int t, void* addr) {
  const for_lis_state* ls = r.ls;
  if (!(ls->decimal_form & lis_dec_valid)) return false;
  if (!r.exact_short_cuts) return false;
  const std::uint64_t m = ls->decimal_digits;
  const std::int32_t e = ls->decimal_exp;
  const bool neg = (ls->decimal_form & lis_dec_negative) != 0;
  if (t == FOR_TYPE_REAL8 || t == FOR_TYPE_COMPLEX8 || t == FOR_TYPE_COMPLEX8_ALT) {
    double v;
    if (!zrt::cvt::short_decimal(m, e, neg, &v)) return false;
    std::memcpy(addr, &v, 8);
    return true;
  }
  if (t == FOR_TYPE_REAL4 || t == FOR_TYPE_COMPLEX4 || t == FOR_TYPE_COMPLEX4_ALT) {
    float v;
    if (!zrt::cvt::short_decimal(m, e, neg, &v)) return false;
    std::memcpy(addr, &v, 4);
    return true;
  }
  return false;
}

// Converts the current token into `size` bytes at `addr` through a temporary, so that a
// failed conversion leaves the element as it was.
int convert(reader& r, int t, void* addr, std::int64_t size, bool logical_text) {
  for_fmt_state& st = setup(r, t);
  if (logical_text) st.stmt_flags |= zrt::fmt::sf_list_logical_value;
  alignas(16) unsigned char tmp[16] = {};
  const for_io_item item{tmp, static_cast<std::uint64_t>(size), t, size};
  const int rc = for__format_input_item(&st, r.ls->token, &item);
  if (rc == 0) std::memcpy(addr, tmp, static_cast<std::size_t>(size));
  return rc;
}

int store_other(reader& r, int t, void* addr, std::int64_t size) {
  for_fmt_state& st = setup(r, t);
  const for_io_item item{addr, static_cast<std::uint64_t>(size), t, size};
  const std::int32_t point = (r.ls->token_flags & lis_tok_has_point) ? st.digits : 0;
  return r.internal ? for__rint_lis_store_int(r.ls, &item, point, &st)
                    : for__rseq_lis_store_int(r.ls, &item, point, &st);
}

// Stores the current value (not a parenthesised constant) into one element or part.
int store(reader& r, int t, char* addr, std::int64_t elen) {
  const std::uint8_t kind = r.ls->value_flags;
  if (kind & lis_vk_null) return 0;
  if (t == FOR_TYPE_CHARACTER) {
    if (!(kind & lis_vk_character)) return err::list_syntax;
    for_fmt_state& st = setup(r, t);
    st.stmt_flags |= zrt::fmt::sf_list_logical_value;
    const std::int64_t n = elen > 0 ? elen : 0;
    const for_io_item item{addr, static_cast<std::uint64_t>(n), t, n};
    return for__format_input_item(&st, r.ls->token, &item);
  }
  const std::int64_t size = value_bytes(t);
  if (is_integer(t)) {
    if (kind & lis_vk_integer) return convert(r, t, addr, size, false);
    return store_other(r, t, addr, size);
  }
  if (is_logical(t)) {
    if (kind & lis_vk_logical) return convert(r, t, addr, size, true);
    return store_other(r, t, addr, size);
  }
  if (is_real(t) || is_complex(t)) {
    if (kind & lis_vk_number) return exact_real(r, t, addr) ? 0 : convert(r, t, addr, size, false);
    return store_other(r, t, addr, size);
  }
  return zrt::err::input_conversion;
}

// The repeat store holds copies of a repeated value's numeric texts: they outlive the
// record they were read from.  Slot 0 holds the value (or real part), slot 1 the imaginary part.
int save_text(for_lis_state* ls, int part, const char* text, std::int32_t len) {
  if (text && text == ls->token_buffer) {
    ls->saved_token[part] = ls->token_buffer;
    ls->saved_token_len[part] = len;
    return 0;
  }
  const bool first_in_store =
      part == 1 && ls->saved_token[0] && ls->saved_token[0] == ls->repeat_store;
  const std::uint32_t off = first_in_store ? static_cast<std::uint32_t>(ls->saved_token_len[0]) : 0;
  const std::uint64_t need = static_cast<std::uint64_t>(off) + static_cast<std::uint64_t>(len);
  if (need > ls->repeat_store_size) {
    std::uint64_t size = need < 64 ? 64 : need * 2;
    if (size > 0xFFFFFFFFu) return err::insufficient_memory;
    void* mem = ls->repeat_store;
    if (for__vm_realloc(size, &mem, ls->repeat_store ? ls->repeat_store_size : 0) != 0 || !mem)
      return err::insufficient_memory;
    ls->repeat_store = static_cast<char*>(mem);
    ls->repeat_store_size = static_cast<std::uint32_t>(size);
    if (first_in_store) ls->saved_token[0] = ls->repeat_store;
  }
  if (len > 0) std::memcpy(ls->repeat_store + off, text, static_cast<std::size_t>(len));
  ls->saved_token[part] = ls->repeat_store + off;
  ls->saved_token_len[part] = len;
  return 0;
}

// The value for the next element: a repetition of the saved one, or the next in the
// input.  false when the statement must end with deferred_error.
bool obtain(reader& r, int t, bool* repeated) {
  for_lis_state* ls = r.ls;
  *repeated = false;
  if (ls->repeat_count > 0) {
    --ls->repeat_count;
    ls->value_flags = ls->saved_kind;
    ls->token = ls->saved_token[0];
    ls->token_len = ls->saved_token_len[0];
    ls->token_flags = 0;
    ls->decimal_form = 0;
    *repeated = true;
    return true;
  }
  ls->value_flags = 0;
  ls->end_flags = 0;
  ls->token_flags = 0;
  ls->record_flags &= lis_rec_new_record;
  ls->decimal_form = 0;
  ls->token = nullptr;
  ls->token_len = 0;
  if (r.internal)
    for__rint_lis_next_value(r.u, t);
  else
    for__rseq_lis_next_value(r.u, t);
  if (ls->deferred_error) return false;
  if ((ls->record_flags & lis_rec_repeat_saving) && ls->repeat_count > 0) {
    ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_repeat_saving);
    ls->saved_kind = ls->value_flags;
    ls->input_marks &= static_cast<std::uint8_t>(~lis_mark_repeat_complex);
    ls->saved_token[1] = nullptr;
    ls->saved_token_len[1] = 0;
    const bool has_text = !(ls->value_flags & lis_vk_null) && ls->token;
    if (const int rc =
            save_text(ls, 0, has_text ? ls->token : nullptr, has_text ? ls->token_len : 0)) {
      ls->deferred_error = static_cast<std::uint32_t>(rc);
      return false;
    }
  }
  return true;
}

bool slash_seen(const for_lis_state* ls) { return (ls->end_flags & lis_in_slash_seen) != 0; }

// A repeated value that will be used again after this element.
bool repeating(const for_lis_state* ls) { return ls->repeat_count > 0; }

int fail_with(for_lis_state* ls, int e) {
  if (ls->deferred_error == 0) ls->deferred_error = static_cast<std::uint32_t>(e);
  return e;
}

// One element of a type that is not COMPLEX.
int read_scalar(reader& r, int t, char* addr, std::int64_t elen) {
  for_lis_state* ls = r.ls;
  if (slash_seen(ls)) return 0;
  bool repeated = false;
  if (!obtain(r, t, &repeated)) return static_cast<int>(ls->deferred_error);
  if (slash_seen(ls)) return 0;
  int rc = 0;
  if (ls->value_flags & lis_vk_complex) {
    // A complex constant gives a REAL element its real part.
    if (!is_real(t))
      return fail_with(ls, t == FOR_TYPE_CHARACTER ? err::list_syntax : zrt::err::input_conversion);
    rc = store(r, t, addr, elen);
    if (rc == 0 && !repeated) {
      ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_new_record);
      const char* imag = nullptr;
      std::int32_t imag_len = 0;
      rc = zrt::listio::scan_complex_tail(r.u, r.internal, &imag, &imag_len);
      if (rc == 0 && repeating(ls)) {
        rc = save_text(ls, 1, imag, imag_len);
        ls->input_marks |= lis_mark_repeat_complex;
      }
    }
  } else {
    rc = store(r, t, addr, elen);
  }
  ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_new_record);
  return rc;
}

// One COMPLEX element: both parts from one value.
int read_complex(reader& r, int t, char* addr, std::int64_t part) {
  for_lis_state* ls = r.ls;
  if (slash_seen(ls)) return 0;
  char* const imag_addr = addr + part;
  bool repeated = false;
  if (!obtain(r, t, &repeated)) return static_cast<int>(ls->deferred_error);
  if (slash_seen(ls)) return 0;
  const std::uint8_t kind = ls->value_flags;
  if (kind & lis_vk_null) return 0;
  int rc = 0;
  if (repeated) {
    if (kind & lis_vk_complex) {
      ls->value_flags = lis_vk_number;
      if ((rc = store(r, t, addr, part))) return fail_with(ls, rc);
      if (ls->input_marks & lis_mark_repeat_complex) {
        ls->token = ls->saved_token[1];
        ls->token_len = ls->saved_token_len[1];
        if ((rc = store(r, t, imag_addr, part))) return fail_with(ls, rc);
      }
      ls->value_flags = kind;
      return 0;
    }
    if ((rc = store(r, t, addr, part))) return fail_with(ls, rc);
    std::memset(imag_addr, 0, static_cast<std::size_t>(part));
    return 0;
  }
  if (!(kind & lis_vk_complex)) {
    // A plain value fills the real part; the imaginary part is zero.
    if ((rc = store(r, t, addr, part))) return fail_with(ls, rc);
    std::memset(imag_addr, 0, static_cast<std::size_t>(part));
    ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_new_record);
    return 0;
  }
  if ((rc = store(r, t, addr, part))) return fail_with(ls, rc);
  ls->record_flags &= static_cast<std::uint8_t>(~(lis_rec_new_record | lis_rec_sep_seen));
  ls->record_flags |= lis_rec_real_done;
  // The imaginary part, after its separator; the open parenthesis stays consumed.
  ls->value_flags = lis_vk_complex;
  ls->token_flags = 0;
  ls->token = nullptr;
  ls->token_len = 0;
  if (r.internal)
    for__rint_lis_next_value(r.u, t);
  else
    for__rseq_lis_next_value(r.u, t);
  if (ls->deferred_error) return static_cast<int>(ls->deferred_error);
  if (slash_seen(ls)) return 0;
  if (!(ls->value_flags & lis_vk_null)) {
    if (!(ls->record_flags & lis_rec_sep_seen)) return fail_with(ls, err::list_syntax);
    if ((rc = store(r, t, imag_addr, part))) return fail_with(ls, rc);
    if (repeating(ls)) {
      if ((rc = save_text(ls, 1, ls->token, ls->token_len))) return fail_with(ls, rc);
      ls->input_marks |= lis_mark_repeat_complex;
    }
  }
  ls->record_flags |= lis_rec_imag_done;
  ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_new_record);
  ls->input_marks |= lis_mark_close_pending;
  ls->value_flags = kind;
  return 0;
}

// Leaves the statement: the working copy of an internal file is given up and the token
// buffer freed before the error exit.
std::int32_t leave(reader& r, std::int32_t message, std::int32_t iostat) {
  if (r.internal) zrt::records::internal_copy_end(r.u, false);
  zrt::listio::free_tokens(r.ls);
  return zrt::listio::error_exit(r.u, message, iostat);
}

// The byte position of the next record on a stream connection.
void note_stream_position(for_lub* u) {
  if (!(u->access_flags & acc_stream) || !(u->io_flags & io_read_ahead) || !u->read_ahead_end)
    return;
  std::int64_t here = 0;
  if (!zrt::plat::seek_handle(u->handle, 0, 1, &here)) return;
  const char* next = u->next_record ? u->next_record : u->data_end;
  if (!next || next > u->read_ahead_end) return;
  u->current_pos = here - (u->read_ahead_end - next);
}

std::int32_t end_statement(reader& r) {
  for_lub* u = r.u;
  for_lis_state* ls = r.ls;
  if (ls->deferred_error) {
    const auto e = static_cast<std::int32_t>(ls->deferred_error);
    return leave(r, e, e);
  }
  if (r.internal)
    zrt::records::internal_copy_end(u, false);
  else
    note_stream_position(u);
  if (zrt::listio::free_tokens(ls) != 0)
    return zrt::listio::error_exit(u, err::insufficient_memory, err::insufficient_memory);
  u->return_flags &= static_cast<std::uint8_t>(~(ret_err | ret_end | ret_eof_hit));
  return zrt::io::end_statement(
      u, zrt::io::end_free_iomsg | (r.internal ? unsigned{zrt::io::end_internal_unit} : 0u));
}

// A derived-type object with a user-defined READ procedure: the procedure runs as a child
// transfer on this unit with a list state of its own.
bool read_child(for_lub* u, const for_io_item& item, std::int32_t* msg_out,
                std::int32_t* iostat_out);

}  // namespace

namespace zrt::listio {

int free_tokens(for_lis_state* ls) {
  int rc = 0;
  if (ls->token_buffer && for__vm_free(ls->token_buffer) != 0) rc = err::insufficient_memory;
  if (ls->repeat_store && for__vm_free(ls->repeat_store) != 0) rc = err::insufficient_memory;
  ls->token_buffer = ls->repeat_store = nullptr;
  ls->repeat_store_size = 0;
  ls->saved_token[0] = ls->saved_token[1] = nullptr;
  return rc;
}

std::int32_t read_items(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* args,
                        bool internal) {
  reader r{};
  r.u = iocb->lub;
  r.ls = lis_of(r.u);
  r.internal = internal;
  r.table = edit_table(r.u);
  r.round_bits = zrt::listio::round_bits(r.u);
  r.exact_short_cuts =
      (r.round_bits == 0 || r.round_bits == zrt::fmt::rb_rn) && zrt::cvt::fenv_rounds_to_nearest();
  r.ls->deferred_error = 0;
  for_lub* const u = r.u;
  const bool pad_counts = (u->option_flags & opt_pad_allowed) != 0;
  for (;;) {
    for_io_item it;
    for_io_shape shape;
    shape.form = 0;
    shape.rank = 0;
    const std::uint8_t form = desc[1];
    if (const int rc = for__next_io_item(&desc, &args, &it, &shape)) return leave(r, rc, rc);
    if (it.type_code == FOR_TYPE_END_CALL) return 0;
    if (it.type_code == FOR_TYPE_END_LIST) return end_statement(r);
    if (internal && u->max_record == 0) return leave(r, err::end_of_file, err::too_much_data);
    const int t = it.type_code;
    if (t == FOR_TYPE_UDIO) {
      std::int32_t msg = 0, iostat = 0;
      if (read_child(u, it, &msg, &iostat)) return leave(r, msg, iostat);
      continue;
    }
    const bool complex = is_complex(t);
    const std::int64_t elen = it.element_length;
    const std::int64_t esize = complex ? 2 * elen : elen;
    const bool section = form == FOR_FORM_SECTION || form == FOR_FORM_SECTION_LENGTH;
    std::uint64_t count = 1;
    if (section || form == FOR_FORM_ARRAY || form == FOR_FORM_ARRAY_LENGTH) {
      if (esize > 0)
        count = it.byte_length / static_cast<std::uint64_t>(esize);
      else
        count = pad_counts ? it.byte_length : 0;
    }
    std::int64_t index[31];
    for (int d = 0; d < shape.rank && section; ++d) index[d] = shape.dim[d].lower;
    char* elem = static_cast<char*>(it.address);
    for (std::uint64_t k = 0; k < count; ++k) {
      if (section) {
        elem = static_cast<char*>(shape.base);
        for (int d = 0; d < shape.rank; ++d)
          elem += (index[d] - shape.dim[d].lower) * shape.dim[d].stride;
      }
      const int rc = complex ? read_complex(r, t, elem, elen) : read_scalar(r, t, elem, elen);
      if (rc != 0) return leave(r, rc, rc);
      if (section)
        for__next_element_index(0, index, &shape);
      else
        elem += esize;
    }
  }
}

}  // namespace zrt::listio

namespace {

// A list-directed child READ frees its own token buffer when it ends; a formatted child uses
// the same state block as its format state, so nothing in it is freed here.
bool read_child(for_lub* u, const for_io_item& item, std::int32_t* msg_out,
                std::int32_t* iostat_out) {
  return zrt::records::run_child_formatted(u, item, "LISTDIRECTED", 12, nullptr, msg_out,
                                           iostat_out);
}

// Connection checks of list-directed READ, in their order; true when one failed.
bool check_connection(const for_lub* u, std::int32_t unit_arg, std::int32_t* message) {
  if (u->access_flags & acc_keyed) {
    *message = err::direct_on_keyed;
    return true;
  }
  if (!(u->open_flags & open_formatted) && unit_arg != zrt::unit::internal &&
      u->unit != zrt::unit::internal && u->child_depth == 0) {
    *message = err::formatted_on_unformatted;
    return true;
  }
  if ((u->access_flags & acc_direct) && !(u->option_flags & opt_alt_defaults)) {
    *message = err::sequential_on_direct;
    return true;
  }
  return false;
}

constexpr for_stmt_desc k_rseq_lis = {
    .kind = for_kind_read_lis,
    .access = 1,  // SEQUENTIAL
    .status = 1,  // OLD
    .form = 1,    // FORMATTED
    .formatted = true,
    .eor = false,
    .internal_file = false,
    .option_scopes = 0,
    .checks = 0,
    .source = "for_rseq_lis",
    .on_acquired = nullptr,
    .on_connected = nullptr,
};

}  // namespace

extern "C" {

std::int32_t for_read_seq_lis(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                              const for_item_desc* items, const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(&k_rseq_lis, iocb, unit, flags, kw, kwv, &u))
    return r;
  std::int32_t message = 0;
  if (check_connection(u, unit, &message))
    return zrt::listio::error_exit(u, message, err::mixed_access);
  for_lis_state* ls = lis_of(u);
  if (!ls) return zrt::listio::error_exit(u, err::formatted_on_unformatted, err::mixed_access);
  std::memset(ls, 0, sizeof *ls);
  ls->lub = u;
  u->stmt->xfer_flags |= xfer_strip_trailing_cr;
  const bool child = u->child_depth > 0;
  if ((u->access_flags & acc_stream) && u->pos_request != u->current_pos && !child) {
    if ((u->io_flags & io_out_buffered) && for__write_output(u, nullptr, 0) < 0)
      return zrt::listio::error_exit(u, err::write_failed, err::write_failed);
    if (for__stream_position(u) != 0)
      return zrt::listio::error_exit(u, err::read_failed, err::read_failed);
  }
  u->stmt->xfer_flags &= static_cast<std::uint8_t>(~xfer_value_seen);
  for_shared_file* s = u->shared_file;
  if (s && s->marks[sf_nonadv_read_pending]) {
    u->record_start = u->cursor;
    s->marks[sf_nonadv_read_pending] = 0;
  } else if (!child) {
    if (const int r = for__get_seq_record(u, nullptr, nullptr))
      return zrt::listio::error_exit(u, r, r);
    if (u->record_number != INT32_MIN) ++u->record_number;
    u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
    ls->record_flags |= lis_rec_new_record;
  }
  // The token buffer is made when the first character value needs it.  A child transfer of
  // an internal parent reads the parent's internal file by its rules.
  return zrt::listio::read_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args,
                                 u->unit == zrt::unit::internal);
}

std::int32_t for_read_seq_lis_xmit(for_iocb* iocb, const for_item_desc* items,
                                   const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  return zrt::listio::read_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args,
                                 iocb->lub->unit == zrt::unit::internal);
}

}  // extern "C"
