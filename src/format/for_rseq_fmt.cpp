// Formatted READ and ACCEPT on sequential and stream connections: the statement entry, and
// the input direction of the formatted item loop (fmt_loop.h) that the direct-access and
// internal READs share.
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "format/fmt_read.h"
#include "format/fmt_loop.h"
#include "format/fmt_walk.h"
#include "format/format.h"
#include "platform/connection.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "records/child_io.h"
#include "records/for_get.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/units.h"
#include "zorbelrt/dope_vector.h"
#include "zorbelrt/fmt_read.h"

using namespace zrt::lub;
using namespace zrt::fmt;

namespace {

// Fields up to this width are padded on the stack.
constexpr std::int32_t k_stack_field = 256;

for_fmt_state* state_of(const for_lub* u) { return static_cast<for_fmt_state*>(u->fmt_state); }

void clear_bits(std::uint8_t& byte, std::uint8_t mask) {
  byte = static_cast<std::uint8_t>(byte & ~mask);
}

// The record a nonadvancing READ left part read: the registry's mark, or the unit's own for
// a unit without an entry.
bool partial_record(const for_lub* u) {
  if (u->shared_file) return u->shared_file->marks[sf_nonadv_read_pending] != 0;
  return (u->fmt_record_flags & frec_partial_record) != 0;
}
void set_partial_record(for_lub* u, bool on) {
  if (u->shared_file) u->shared_file->marks[sf_nonadv_read_pending] = on ? 1 : 0;
  if (on)
    u->fmt_record_flags |= frec_partial_record;
  else
    clear_bits(u->fmt_record_flags, frec_partial_record);
}

bool nonadvancing(const for_lub* u) { return (u->stmt->fmt_stmt_flags & fstmt_nonadvancing) != 0; }
bool int_or_logical(int t) { return int_or_logical_type(t); }

// Bytes of an integer or logical variable of type t (4 for a type of no such size).
int int_size(int t) {
  const int n = integer_bytes(t);
  return n ? n : 4;
}

// Stores v into an integer or logical variable of type t in its own size.
void store_count(void* where, int t, std::int64_t v) {
  if (!where) return;
  std::memcpy(where, &v, static_cast<std::size_t>(int_size(t)));  // little-endian low bytes
}

// A child READ's characters count toward its parent statement's SIZE=.
void count_for_parent(for_lub* u) {
  if (u->child_depth == 0) return;
  if (auto* f = static_cast<for_child_save*>(u->stmt->child_save_last))
    f->parent_stmt->size_count += u->stmt->size_count;
  u->stmt->size_count = 0;
}

void store_size(for_lub* u) {
  if (nonadvancing(u) && (u->stmt->xfer_flags & xfer_size_given))
    store_count(u->stmt->size_var, u->stmt->size_var_type,
                static_cast<std::int64_t>(u->stmt->size_count));
}

// The working set of one call of the item loop.
struct call : item_walk {
  const zrt::fmt::read_ops* ops;
  // The current descriptor's conversion of an element of type plan_type, while it holds.
  bool plan_ready;
  bool count_size;  // SIZE= counts the characters (set for the whole call)
  std::int32_t plan_type;
  std::int32_t plan_item_type;  // the type converted (after the remap)
  std::int32_t plan_w;
  char plan_separator;  // the value separator under the plan's decimal mode
  input_plan plan;
};

}  // namespace

namespace zrt::fmt {

[[gnu::noinline]] std::int32_t read_fail(for_lub* u, std::int32_t message, std::int32_t iostat) {
  clear_bits(u->mode_flags, mode_pending_tab);
  if (u->child_depth == 0) set_partial_record(u, false);
  count_for_parent(u);
  u->stmt->fmt_stmt_flags = 0;
  clear_bits(u->stmt->xfer_flags, xfer_size_given | xfer_eor_pending | xfer_dt_skip_pending);
  // The unit may be gone after the exit (an internal file's block is freed by its release).
  return zrt::io::fail_statement(u, 1, message, iostat, zrt::io::fail_free_iomsg);
}

int read_begin(for_lub* u, const void* format, bool text, bool diagnose) {
  const int r = begin_state(u, format, text, diagnose);
  state_of(u)->edit_modes = (u->access_flags & acc_blank_null) ? mode_bn : mode_bz;
  return r;
}

}  // namespace zrt::fmt

namespace {

std::int32_t fail(call& c, int message) { return zrt::fmt::read_fail(c.u, message, message); }

// The end of the statement: the list ended, or a field met the end of a nonadvancing record.
std::int32_t end_statement(call& c) {
  for_lub* u = c.u;
  for_fmt_state* st = c.st;
  clear_bits(st->stmt_flags, sf_runtime_compiled);  // the release frees the format
  if (c.ops->finish) {
    if (const int r = c.ops->finish(u)) return fail(c, r);
  }
  clear_bits(u->return_flags, ret_err | ret_end | ret_eof_hit);
  clear_bits(u->mode_flags, mode_pending_tab);
  store_size(u);
  const bool eor = (u->stmt->xfer_flags & xfer_eor_pending) != 0;
  clear_bits(u->stmt->xfer_flags, xfer_size_given | xfer_eor_pending);
  if (eor) return zrt::fmt::read_fail(u, zrt::err::end_of_record, zrt::err::end_of_record);
  count_for_parent(u);
  u->stmt->fmt_stmt_flags = 0;
  return zrt::io::end_statement(u, zrt::io::end_free_iomsg);
}

// Look-ahead flags for the interpreter: the next entry ends the call or the list.
void set_lookahead(call& c) {
  if (c.desc[0] == FOR_TYPE_DERIVED_END) {
    for_io_item skip;
    for_io_shape sh;
    (void)for__next_io_item(&c.desc, &c.slots, &skip, &sh);
  }
  clear_bits(c.st->stmt_flags, sf_call_items_end | sf_list_end_next);
  if (c.n > 1) return;
  if (c.desc[0] == FOR_TYPE_END_CALL) c.st->stmt_flags |= sf_call_items_end;
  if (c.desc[0] == FOR_TYPE_END_LIST) c.st->stmt_flags |= sf_list_end_next;
}

// The first `sep` among the n characters at p, or n; eight at a time, as fields are short.
[[gnu::always_inline]] inline std::int32_t find_separator(const char* p, std::int32_t n, char sep) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t pattern = ones * static_cast<unsigned char>(sep);
  auto first = [&](std::int32_t at) -> std::int32_t {
    std::uint64_t x;
    std::memcpy(&x, p + at, 8);
    x ^= pattern;
    const std::uint64_t hit = (x - ones) & ~x & (ones << 7);
    return hit ? at + (__builtin_ctzll(hit) >> 3) : -1;
  };
  if (n < 8) {
    for (std::int32_t i = 0; i < n; ++i)
      if (p[i] == sep) return i;
    return n;
  }
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (const std::int32_t k = first(i); k >= 0) return k;
  // The last eight characters again: the ones before i hold no separator.
  if (i < n)
    if (const std::int32_t k = first(n - 8); k >= 0) return k;
  return n;
}

// Reads one element that read_element's common case does not take: the descriptor settled
// for it first, the field padded or shortened at the record's end.
[[gnu::noinline]] bool read_field(call& c, std::int32_t* result) {
  for_lub* u = c.u;
  for_fmt_state* st = c.st;
  const int base = st->base_opcode;
  for_io_item it = c.item;
  it.address = c.elem;
  const bool planned = c.plan_ready && c.plan_type == c.item.type_code;
  std::int32_t w = st->width;
  const std::int16_t d0 = st->digits, e0 = st->exp_digits;
  if (planned) {
    it.type_code = c.plan_item_type;
    w = c.plan_w;
  } else {
    if (u->stmt->fmt_stmt_flags & fstmt_remap_real) {
      if (const std::uint8_t* map = for_fmt_type_remap[base]) {
        if (it.type_code >= 0 && it.type_code < 72 && map[it.type_code])
          it.type_code = map[it.type_code];
      }
    }
    std::int16_t d = d0, e = e0;
    bool minimal = false, g0 = false;
    if (!default_width<true>(base, it.type_code, it.element_length, &w, &d, &e, &minimal, &g0)) {
      *result = fail(c, zrt::err::format_mismatch);
      return false;
    }
    st->digits = d;
    st->exp_digits = e;
    if (w < 0) w = 0;
  }

  const bool comma = (st->decimal_byte & db_dc) || (u->decimal == 2 && !(st->decimal_byte & db_dp));
  const char sep = comma ? ';' : ',';
  const char* at = u->cursor;
  const std::int64_t avail = u->data_end > at ? u->data_end - at : 0;
  const std::int32_t scan = avail < w ? static_cast<std::int32_t>(avail) : w;
  std::int32_t len = scan;
  std::int32_t consumed = scan;
  bool separated = false;
  if (base != FOR_FMT_A && base != FOR_FMT_AW) {
    const std::int32_t i = find_separator(at, scan, sep);
    if (i < scan) {
      len = i;
      consumed = i + 1;
      separated = true;
    }
  }
  const char* field = at;
  char local[k_stack_field + 1];
  char* heap = nullptr;
  std::int32_t field_w = len;
  if (!separated && scan < w) {
    if (u->mode_flags & mode_pad_yes) {
      if (nonadvancing(u) && scan == 0) {
        field_w = 0;
      } else {
        char* buf = local;
        if (w > k_stack_field) {
          void* mem = nullptr;
          if (for__vm_get(static_cast<std::uint64_t>(w) + 1, 0, &mem) != 0 || !mem) {
            *result = fail(c, zrt::err::insufficient_memory);
            return false;
          }
          buf = heap = static_cast<char*>(mem);
        }
        if (scan > 0) std::memcpy(buf, at, static_cast<std::size_t>(scan));
        std::memset(buf + scan, ' ', static_cast<std::size_t>(w - scan));
        u->pending_skip += static_cast<std::uint64_t>(w - scan);
        field = buf;
        field_w = w;
      }
    } else if (u->unit == zrt::unit::internal && u->internal_len == 0) {
      // An internal file of no characters has no field to shorten: its end is reached.
      st->digits = d0;
      st->exp_digits = e0;
      *result = fail(c, zrt::err::end_of_file);
      return false;
    } else if (u->option_flags & opt_pad_allowed) {
      st->digits = d0;
      st->exp_digits = e0;
      if (nonadvancing(u)) {
        u->stmt->xfer_flags |= xfer_eor_pending;
        store_size(u);
        *result = fail(c, zrt::err::end_of_record);
      } else {
        *result = fail(c, zrt::err::too_much_data);
      }
      return false;
    }
    if (nonadvancing(u)) u->stmt->xfer_flags |= xfer_eor_pending;
  }
  if (c.count_size) u->stmt->size_count += static_cast<std::uint64_t>(consumed);
  st->width = field_w;
  if (!planned) {
    prepare_input(it.type_code, st, &c.plan);
    // Numeric conversions depend on nothing of the element but its type.
    c.plan_ready = c.plan.numeric;
    c.plan_type = c.item.type_code;
    c.plan_item_type = it.type_code;
    c.plan_w = w;
    c.plan_separator = sep;
  }
  const int r = run_input(c.plan, field, field_w, &it);
  st->width = static_cast<std::int32_t>(st->saved_width);
  st->digits = d0;
  st->exp_digits = e0;
  u->cursor += consumed;
  if (heap) for__vm_free(heap);
  if (r != 0) {
    store_size(u);
    *result = fail(c, r);
    return false;
  }
  return true;
}

// Reads one element with the current data edit descriptor; 0 or the statement's exit.
// Another element under the same descriptor with its whole field in the record, the common
// case, takes the steps here; the rest, read_field.
[[gnu::always_inline]] inline bool read_element(call& c, std::int32_t* result) {
  for_lub* u = c.u;
  if (!(c.plan_ready && c.plan_type == c.item.type_code && u->data_end - u->cursor >= c.plan_w))
    return read_field(c, result);
  const char* at = u->cursor;
  const std::int32_t w = c.plan_w;
  std::int32_t len = w;
  std::int32_t consumed = w;
  if (const std::int32_t i = find_separator(at, w, c.plan_separator); i < w) {
    len = i;
    consumed = i + 1;
  }
  if (c.count_size) u->stmt->size_count += static_cast<std::uint64_t>(consumed);
  for_io_item it = c.item;
  it.address = c.elem;
  it.type_code = c.plan_item_type;
  const int r = run_input(c.plan, at, len, &it);
  u->cursor += consumed;
  if (r != 0) {
    store_size(u);
    *result = fail(c, r);
    return false;
  }
  return true;
}

// The literal of a format: its width of record characters is passed over, never stored into
// the format, which may be compiled code's constant data.
void pass_literal(call& c) {
  for_lub* u = c.u;
  const std::int32_t w = c.st->width > 0 ? c.st->width : 0;
  const std::int64_t avail = u->data_end > u->cursor ? u->data_end - u->cursor : 0;
  u->cursor += avail < w ? avail : w;
  if (u->stmt->xfer_flags & xfer_size_given) u->stmt->size_count += static_cast<std::uint64_t>(w);
}

// A derived-type object read by its user-defined procedure under DT: a child transfer on
// this unit and record.  True to go on; false with the statement's result.
bool read_object(call& c, std::int32_t* result) {
  for_lub* u = c.u;
  const for_fmt_state* st = c.st;
  // iotype: "DT" and the descriptor's text.
  const char* text = st->dt_iotype ? st->dt_iotype : "";
  const std::size_t tlen = std::strlen(text);
  char small[128];
  char* iotype = small;
  if (tlen + 3 > sizeof small) {
    void* mem = nullptr;
    if (for__vm_get(tlen + 3, 0, &mem) != 0 || !mem) {
      *result = fail(c, zrt::err::insufficient_memory);
      return false;
    }
    iotype = static_cast<char*>(mem);
  }
  iotype[0] = 'D';
  iotype[1] = 'T';
  std::memcpy(iotype + 2, text, tlen + 1);
  // The v-list values.
  std::int64_t few[16];
  std::int64_t* values = few;
  std::size_t count = 0;
  DOPE_VECTOR_N(1) v_list{};
  const bool has_vlist = st->dt_vlist != nullptr;
  if (has_vlist) {
    count = 1;
    for (const char* p = st->dt_vlist; *p; ++p) count += *p == ',';
    if (count > 16) {
      void* mem = nullptr;
      if (for__vm_get(8 * count, 0, &mem) != 0 || !mem) {
        if (iotype != small) for__vm_free(iotype);
        *result = fail(c, zrt::err::insufficient_memory);
        return false;
      }
      values = static_cast<std::int64_t*>(mem);
    }
    const char* p = st->dt_vlist;
    for (std::size_t i = 0; i < count; ++i) {
      const bool minus = *p == '-';
      if (minus) ++p;
      std::int64_t v = 0;
      while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
      values[i] = minus ? -v : v;
      while (*p && *p != ',') ++p;
      if (*p == ',') ++p;
    }
    v_list.base = values;
    v_list.element_length = count;
    v_list.rank = 1;
    v_list.dim[0] = {static_cast<std::int64_t>(count), 8, 1};
  }
  // The child's statements mark the record their own way; the parent's marks return.
  const std::uint8_t record_marks = u->fmt_record_flags;
  std::int32_t message = 0, iostat = 0;
  for_io_item object = c.item;
  object.address = c.elem;
  const bool failed =
      zrt::records::run_child_formatted(u, object, iotype, static_cast<std::int64_t>(tlen + 2),
                                        has_vlist ? &v_list : nullptr, &message, &iostat);
  u->fmt_record_flags = record_marks;
  if (iotype != small) for__vm_free(iotype);
  if (values != few) for__vm_free(values);
  if (failed) {
    *result = zrt::fmt::read_fail(u, message, iostat);
    return false;
  }
  // The object's component entries follow; they were the procedure's to read.
  u->stmt->xfer_flags |= xfer_dt_skip_pending;
  if (const int r = skip_object(c); r > 0) {
    *result = fail(c, r);
    return false;
  }
  return true;
}

// What input does where the directions differ.
struct read_dir {
  using call = ::call;
  static std::int32_t fail(call& c, int message) { return ::fail(c, message); }
  static std::int32_t end_statement(call& c) { return ::end_statement(c); }
  static void set_lookahead(call& c) { ::set_lookahead(c); }
  static int next_code(const call& c) { return c.desc[0]; }
  static walk_rules rules(const call&) { return {true, false}; }
  static void before_descriptor(call&) {}
  static void on_element(call&) {}
  static void on_empty(call&) {}

  // Array elements under a repeated descriptor that is settled for their type: the loop's
  // steps for each, in a row.
  static item_step repeat(call& c, std::int32_t* result) {
    for_fmt_state* st = c.st;
    do {
      --st->repeat_left;
      --c.n;
      next_item_element(c);
      if (!read_element(c, result)) return item_step::ret;
      if (c.u->stmt->xfer_flags & xfer_eor_pending) return item_step::end;
    } while (c.n >= 2 && st->repeat_left >= 2);
    return item_step::go_on;
  }

  static item_step slash(call& c, std::int32_t* result) {
    if (const int r = c.ops->next_record(c.u)) {
      *result = fail(c, r);
      return item_step::ret;
    }
    return item_step::go_on;
  }

  static item_step literal(call& c, std::int32_t*) {
    pass_literal(c);
    return item_step::go_on;
  }

  static void dollar(call&) {}

  // Format end with items left: the next record, unless the items left hold no element.
  static item_step format_end(call& c, bool at_end, std::int32_t* result) {
    for_fmt_state* st = c.st;
    if (!at_end && !(st->seen_flags & seen_data_desc) && !empty_format_excused(c)) {
      *result = fail(c, zrt::err::no_data_edit_descriptor);
      return item_step::ret;
    }
    const int s = for__skip_empty_io_items(&c.desc, &c.slots, static_cast<std::int64_t>(c.n));
    if (s == 2 && c.n < 2) {
      st->repeat_left = 2;
      *result = 0;
      return item_step::ret;
    }
    if (s == 1) return item_step::end;
    return slash(c, result);
  }

  static item_step transfer(call& c, int base, std::int32_t* result) {
    const int t = c.item.type_code;
    if (base == FOR_FMT_DT || t == FOR_TYPE_DERIVED_OBJECT || t == FOR_TYPE_DERIVED_DT) {
      if (base != FOR_FMT_DT || (t != FOR_TYPE_DERIVED_OBJECT && t != FOR_TYPE_DERIVED_DT)) {
        *result = fail(c, zrt::err::format_mismatch);
        return item_step::ret;
      }
      if (!read_object(c, result)) return item_step::ret;
      if (c.u->stmt->xfer_flags & xfer_dt_skip_pending) {
        *result = 0;
        return item_step::ret;
      }
      return item_step::go_on;
    }
    if (base == FOR_FMT_Q) {
      if (!int_or_logical(t)) {
        *result = fail(c, zrt::err::format_mismatch);
        return item_step::ret;
      }
      const for_lub* u = c.u;
      const std::int64_t left = u->data_end > u->cursor ? u->data_end - u->cursor : 0;
      store_count(c.elem, t, left);
      return item_step::go_on;
    }
    if (!read_element(c, result)) return item_step::ret;
    if (c.u->stmt->xfer_flags & xfer_eor_pending) return item_step::end;
    return item_step::go_on;
  }
};

// "/" and reversion on a sequential connection.
int seq_next_record(for_lub* u) {
  if (const int r = for__get_seq_record(u, nullptr, nullptr)) return r;
  if (u->record_number != INT32_MIN) ++u->record_number;
  clear_bits(u->status_flags, st_position_asis);
  u->record_start = u->cursor;
  return 0;
}

// The byte position a stream connection is left at: after the record, or at the cursor of
// a record left part read.
int seq_finish(for_lub* u) {
  if (!(u->access_flags & acc_stream) || u->child_depth != 0 || !u->handle) return 0;
  std::int64_t at = 0;
  if (!zrt::plat::seek_handle(u->handle, 0, 1, &at)) return 0;
  const char* mark = partial_record(u) ? u->cursor : u->next_record;
  if (mark && u->read_ahead_end && u->read_ahead_end >= mark && (u->io_flags & io_read_ahead))
    at -= u->read_ahead_end - mark;
  u->current_pos = at;
  return 0;
}

constexpr zrt::fmt::read_ops k_seq_ops = {seq_next_record, seq_finish};

// A child transfer of an internal parent reads the parent's internal records.
const zrt::fmt::read_ops& ops_of(const for_lub* u) {
  return u && u->unit == zrt::unit::internal ? zrt::fmt::internal_read_ops : k_seq_ops;
}

constexpr for_stmt_desc k_rseq_fmt = {
    .kind = for_kind_read,
    .access = 1,  // SEQUENTIAL
    .status = 1,  // OLD
    .form = 1,    // FORMATTED
    .formatted = true,
    .eor = true,
    .internal_file = false,
    .option_scopes = 0,
    .checks = stmt_check_formatted | stmt_check_sequential,
    .source = "for_rseq_fmt",
    .on_acquired = nullptr,
    .on_connected = nullptr,
};

bool empty_list(const std::uint8_t* desc, const std::uint64_t* slots) {
  return !desc || !slots || desc[0] == FOR_TYPE_END_LIST;
}

// Positions a stream connection at POS= before the first record; 0 or a message number.
int stream_position(for_lub* u) {
  if (u->pos_request == u->current_pos) return 0;
  if ((u->io_flags & io_out_buffered) && for__write_output(u, nullptr, 0) < 0)
    return zrt::err::write_failed;
  std::int64_t at = 0;
  if (!zrt::plat::seek_handle(u->handle, u->pos_request, 0, &at)) {
    u->os_error = zrt::plat::last_error();
    return zrt::err::read_failed;
  }
  u->current_pos = u->file_pos = u->pos_request;
  u->io_flags &= static_cast<std::uint8_t>(~(io_read_ahead | io_out_buffered));
  u->next_record = nullptr;
  u->cursor = u->data_end = u->read_ahead_end = u->record_start = u->buffer;
  u->record_length = 0;
  set_partial_record(u, false);
  return 0;
}

}  // namespace

namespace zrt::fmt {

std::int32_t read_items(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* slots,
                        const read_ops& ops) {
  if (!iocb || !iocb->lub) return 0;
  call c;
  start_walk(c, iocb->lub, desc, slots);
  c.ops = &ops;
  c.plan_ready = false;
  c.count_size = (iocb->lub->stmt->xfer_flags & xfer_size_given) != 0;
  return item_loop<read_dir>(c);
}

}  // namespace zrt::fmt

extern "C" {

std::int32_t for_read_seq_fmt(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                              const for_item_desc* items, const std::uint64_t* args,
                              const void* format, ...) {
  flags = zrt::valid_flags(flags);
  ZRT_STMT_KEYWORDS(flags, format, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(&k_rseq_fmt, iocb, unit, flags, kw, kwv, &u))
    return r;
  // A prompt another statement left open was written out when the unit was taken; a
  // nonadvancing WRITE on this very file is remembered for the check below.
  bool after_nonadv_write = false;
  if (for_shared_file* s = u->shared_file) {
    after_nonadv_write = s->marks[sf_nonadv_pending] != 0;
    s->marks[sf_nonadv_pending] = 0;
  }
  const bool child = u->child_depth > 0;
  u->stmt->size_count = 0;  // before any exit: a child's exit hands its count to the parent
  if (!u->fmt_state)
    return zrt::fmt::read_fail(u, zrt::err::formatted_on_unformatted, zrt::err::mixed_access);
  u->stmt->fmt_stmt_flags = 0;
  if (flags & FOR_SF_REMAP_REAL) u->stmt->fmt_stmt_flags |= fstmt_remap_real;
  clear_bits(u->stmt->xfer_flags, xfer_size_given | xfer_eor_pending | xfer_dt_skip_pending);
  u->stmt->size_var = nullptr;

  const bool diagnose = !(u->return_flags & (ret_err | ret_end | ret_eor));
  if (const int r = zrt::fmt::read_begin(u, format, (flags & FOR_SF_FMT_TEXT) != 0, diagnose))
    return zrt::fmt::read_fail(u, r, r);

  const auto* desc = reinterpret_cast<const std::uint8_t*>(items);
  const std::uint64_t* slots = args;
  int advance = -1;  // -1: no ADVANCE=
  void* size_var = nullptr;
  int size_type = 0;
  if (flags & FOR_SF_ADVANCE) {
    for_io_item it;
    for_io_shape sh;
    if (const int r = for__next_io_item(&desc, &slots, &it, &sh))
      return zrt::fmt::read_fail(u, r, r);
    advance = advance_value(it);
    if (advance < 0)
      return zrt::fmt::read_fail(u, zrt::err::invalid_argument, zrt::err::invalid_argument);
    // The SIZE= variable is taken off the list whatever the value: it is never data.
    if (flags & FOR_SF_SIZE) {
      if (const int r = for__next_io_item(&desc, &slots, &it, &sh))
        return zrt::fmt::read_fail(u, r, r);
      size_var = it.address;
      size_type = it.type_code;
    }
    if (advance == 0) {
      u->stmt->fmt_stmt_flags |= fstmt_nonadvancing;
      if (after_nonadv_write)
        return zrt::fmt::read_fail(u, zrt::err::nonadvancing_read_after_write,
                                   zrt::err::nonadvancing_read_after_write);
    }
  }

  if (u->access_flags & acc_stream) {
    if (const int r = stream_position(u)) return zrt::fmt::read_fail(u, r, r);
  }

  if (partial_record(u) && !child) {
    u->record_start = u->cursor;
  } else if (!child) {
    if (const int r = for__get_seq_record(u, nullptr, nullptr)) {
      if (advance == 0 && r == zrt::err::end_of_file && empty_list(desc, slots)) {
        if (size_var) store_count(size_var, size_type, 0);
        clear_bits(u->return_flags, ret_err | ret_end | ret_eor);
        u->stmt->fmt_stmt_flags = 0;
        return zrt::io::end_statement(u, iocb, 0);
      }
      return zrt::fmt::read_fail(u, r, r);
    }
    if (u->record_number != INT32_MIN) ++u->record_number;
    clear_bits(u->status_flags, st_position_asis);
    u->record_start = u->cursor;
  }
  if (u->mode_flags & mode_pad_yes)
    u->mode_flags |= mode_pending_tab;
  else
    clear_bits(u->mode_flags, mode_pending_tab);

  if (advance == 0) {
    if (!child) set_partial_record(u, true);
    if (size_var) {
      if (!int_or_logical(size_type))
        return zrt::fmt::read_fail(u, zrt::err::invalid_argument, zrt::err::invalid_argument);
      store_count(size_var, size_type, 0);
      u->stmt->size_count = 0;
      u->stmt->size_var = size_var;
      u->stmt->size_var_type = static_cast<std::uint8_t>(size_type);
      u->stmt->xfer_flags |= xfer_size_given;
    }
  } else if (!child) {
    set_partial_record(u, false);
  }
  // A child counts the characters it reads for its parent's SIZE=.
  if (child) u->stmt->xfer_flags |= xfer_size_given;
  return zrt::fmt::read_items(iocb, desc, slots, ops_of(u));
}

std::int32_t for_read_seq_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                   const std::uint64_t* args) {
  return zrt::fmt::read_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args,
                              ops_of(iocb ? iocb->lub : nullptr));
}

}  // extern "C"
